#pragma once

// Files on disk for the tests: a folder of their own that goes with its
// scope, and a whole file read or written in one call. All inline, so that
// every test program has them without linking anything more.

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <system_error>

namespace testfiles {

// The bytes of the file at `path`; empty when it cannot be read.
inline std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Makes `bytes` the whole file at `path`; throws std::runtime_error when it
// cannot, so that a test never goes on to check a file that is not there.
inline void WriteWhole(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())).flush())
        throw std::runtime_error("cannot write " + path);
}

// A fresh folder under the system's temporary folder, removed with
// everything in it at the end of its scope. Its name is unique, so tests
// that run at once never share one.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vornix-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temporary folder");
        m_root = pattern;
    }
    ~TempFolder() {
        // A test that failed halfway may leave what cannot be removed; that
        // must not end the test program.
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Root() const { return m_root; }
    std::string Path(const std::string& name) const { return m_root + "/" + name; }
    // Writes `bytes` as the file `name` in the folder; answers its path.
    std::string Write(const std::string& name, const std::string& bytes) const {
        const std::string path = Path(name);
        WriteWhole(path, bytes);
        return path;
    }

private:
    std::string m_root;
};

}  // namespace testfiles
