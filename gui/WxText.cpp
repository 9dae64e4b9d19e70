/*
 * DisplayUtf8 runs first because FromUTF8 answers an empty string for invalid UTF-8.
 */
#include "gui/WxText.h"

#include "check/file/DisplayText.h"

wxString FromBytes(const std::string& bytes) {
    const std::string utf8 = DisplayUtf8(bytes);
    return wxString::FromUTF8(utf8.data(), utf8.size());
}
