/*
 * Builds the report's text block for each of three headers, as labelled lines. Text fields pass
 * through the caller's TextShown, durations through DurationText and other numbers through
 * std::to_string. Each block ends in three line feeds, so blocks put one after another stay two
 * empty lines apart.
 */
#include "model/Words.h"

#include "model/ContentHeader.h"
#include "model/MediaPropertiesHeader.h"
#include "model/PropertiesHeader.h"

#include <string>

namespace {

// A null `shown` leaves the text as it is.
std::string Shown(const std::string& text, TextShown shown) { return shown != nullptr ? shown(text) : text; }

}  // namespace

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
