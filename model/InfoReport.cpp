#include "model/InfoReport.h"

#include "model/ContentHeader.h"
#include "model/MediaPropertiesHeader.h"
#include "model/PropertiesHeader.h"

#include <string>

namespace {

std::string Shown(const std::string& text, TextShown shown) { return shown != nullptr ? shown(text) : text; }

}  // namespace

std::string ZeroPad(const std::string& text, std::size_t width) {
    if (text.size() >= width) return text;
    return std::string(width - text.size(), '0') + text;
}

std::string DurationText(std::int32_t milliseconds) {
    // Integer division truncates toward zero and remainders keep the sign of
    // the number divided, so a negative duration keeps a minus in each part.
    const std::int32_t seconds = milliseconds / 1000;
    const std::int32_t minutes = seconds / 60;
    const std::int32_t hours = minutes / 60;
    const std::int32_t days = hours / 24;
    return ZeroPad(std::to_string(days), 2) + ":" + ZeroPad(std::to_string(hours % 24), 2) + ":" +
           ZeroPad(std::to_string(minutes % 60), 2) + ":" + ZeroPad(std::to_string(seconds % 60), 2) + "." +
           ZeroPad(std::to_string(milliseconds % 1000), 3);
}

std::string ContentHeader::InfoText(TextShown shown) const {
    return "Content Header:\n\nTitle: " + Shown(title, shown) + "\nAuthor: " + Shown(author, shown) +
           "\nCopyright: " + Shown(copyright, shown) + "\nComment: " + Shown(comment, shown) + "\n\n\n";
}

std::string PropertiesHeader::InfoText() const {
    return "Properties Header: \n\nAverage Bitrate: " + std::to_string(averageBitRate) +
           "\nAverage Packetsize: " + std::to_string(averagePacketSize) +
           "\nNr Of Packets: " + std::to_string(packetCount) + "\nDuration: " + DurationText(duration) + "\n\n\n";
}

std::string MediaPropertiesHeader::InfoText(TextShown shown) const {
    return "Media Properties Header: \n\nAverage Bitrate: " + std::to_string(averageBitRate) +
           "\nDuration: " + DurationText(duration) + "\nStream Name: " + Shown(streamName, shown) +
           "\nMime Type: " + Shown(mimeType, shown) + "\n\n\n";
}
