#pragma once

#include "check/repair/OutputPlace.h"
#include "check/repair/NewFile.h"

#include <memory>
#include <ostream>
#include <string>

// A report file written through a stream into a TemporaryFile beside its
// path and renamed into place only when whole: a run that fails or is
// stopped leaves no half-written report under the name, and an old report
// stands until the new one replaces it.
class ReportFile {
public:
    explicit ReportFile(const std::string& path);
    ~ReportFile();
    ReportFile(const ReportFile&) = delete;
    ReportFile& operator=(const ReportFile&) = delete;

    // Why the file could not be created ("No such file or directory"), or
    // empty; nothing written to the stream then goes anywhere.
    const std::string& Error() const { return m_error; }
    std::ostream& Stream() { return m_stream; }
    // The temporary file the report is written to until it is whole.
    FileIdentity Identity() const { return m_identity; }

    // Puts everything written onto the disk and the file in place, over an
    // old one. Answers empty on success, otherwise the system's reason; the
    // temporary file is then gone.
    std::string Finish();

private:
    class Buffer;
    TemporaryFile m_file;
    std::unique_ptr<Buffer> m_buffer;
    std::ostream m_stream;
    FileIdentity m_identity;
    std::string m_error;
};
