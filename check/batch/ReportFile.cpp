/*
 * Gathers report text in a 64 KiB buffer, passes it to a temporary file and has that file renamed
 * at the end. A caller looks at Error, writes to Stream and then calls Finish, without which the
 * bytes still in the buffer are not handed on. A failure to create the file is kept and becomes
 * the answer of Finish.
 */
#include "check/batch/ReportFile.h"

#include <cstdint>
#include <cstring>
#include <streambuf>

// Hands the bytes on in large pieces: TemporaryFile writes each piece at
// once, and a report is written a few bytes at a time.
class ReportFile::Buffer : public std::streambuf {
public:
    explicit Buffer(TemporaryFile& file) : m_file(file) { setp(m_bytes, m_bytes + sizeof m_bytes); }

protected:
    // Called when the buffer is full: emptying it first makes room for `c`. With eof there is no
    // character to keep, and not_eof turns the answer into one that means success.
    int_type overflow(int_type c) override {
        Drain();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }
    int sync() override {
        Drain();
        return 0;
    }

private:
    void Drain() {
        m_file.Append(reinterpret_cast<const std::uint8_t*>(pbase()), static_cast<std::size_t>(pptr() - pbase()));
        setp(m_bytes, m_bytes + sizeof m_bytes);
    }

    TemporaryFile& m_file;
    char m_bytes[1 << 16];
};

namespace {

std::string Reason(const TemporaryFile& file) {
    return file.ErrorNumber() != 0 ? std::strerror(file.ErrorNumber()) : file.Error();
}

}  // namespace

// The members are built in the order they are declared: the buffer refers to the file and the
// stream to the buffer, so that order must stay.
ReportFile::ReportFile(const std::string& path)
    : m_file(path), m_buffer(std::make_unique<Buffer>(m_file)), m_stream(m_buffer.get()) {
    if (!m_file.Error().empty()) {
        m_error = Reason(m_file);
        m_stream.setstate(std::ios::badbit);
        return;
    }
    IdentifyFile(m_file.Path(), m_identity);
}

// Defined here because unique_ptr needs the whole Buffer class to delete it, and the header just
// declares it.
ReportFile::~ReportFile() = default;

std::string ReportFile::Finish() {
    if (!m_error.empty()) return m_error;
    // Must come before PutInPlace, or the tail of the report would still be in the buffer when the
    // file is renamed.
    m_stream.flush();
    if (!m_file.PutInPlace(true).empty()) m_error = Reason(m_file);
    return m_error;
}
