#pragma once

#include <string>

// Standard input given as a FILE ("-"), kept in a private temporary file so
// that it is checked as any file is: the check reads a file more than once
// and out of order, which a pipe cannot be. The file is removed when this
// ends.
class StandardInputFile {
public:
    StandardInputFile() = default;
    ~StandardInputFile();
    StandardInputFile(const StandardInputFile&) = delete;
    StandardInputFile& operator=(const StandardInputFile&) = delete;

    // Copies all of standard input; empty on success, otherwise why not.
    std::string Take();
    // Where the bytes are; empty until taken.
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

// The name a file given as "-" is shown and recorded by.
inline constexpr const char* StandardInputName = "-";
