/*
 * Builds a folder path from the environment alone, taking relative values as unset; it neither
 * looks for the folder nor creates it.
 */
#include "gui/UserFolders.h"

#include <cstdlib>

std::string UserFolder(const char* variable, const char* underHome) {
    if (const char* set = std::getenv(variable); set != nullptr && set[0] == '/') return std::string(set) + "/vornix";
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/')
        return std::string(home) + "/" + underHome + "/vornix";
    return "";
}
