#pragma once

#include "check/header/CheckRun.h"
#include "check/header/RMFile.h"
#include "model/InputStream.h"
#include "model/VBHeader.h"
#include "testing/RMWriter.h"

#include <functional>
#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <string>

namespace testsupport {

enum class Kind { None, Header, FailedCheck, FailedIndex, DataMissing };

// What a call raised, if anything.
struct Raised {
    Kind kind = Kind::None;
    std::string message;
    std::int64_t offset = -1;
};

inline std::ostream& operator<<(std::ostream& out, Kind kind) {
    static const char* const names[] = {"None", "Header", "FailedCheck", "FailedIndex", "DataMissing"};
    return out << names[static_cast<int>(kind)];
}

template <class Call>
Raised Catch(Call&& call) {
    try {
        call();
        return {};
    } catch (const VBHeader::HeaderException& e) {
        return {Kind::Header, e.message, e.offset};
    } catch (const VBHeader::FailedCheckException& e) {
        return {Kind::FailedCheck, e.message, e.offset};
    } catch (const VBHeader::FailedIndexException& e) {
        return {Kind::FailedIndex, e.message, e.offset};
    } catch (const RMFile::DataMissingException& e) {
        return {Kind::DataMissing, "", e.offset};
    }
}

// A stream over bytes the caller keeps alive.
inline InputStream StreamOver(const std::string& bytes) { return InputStream::OverMemory(bytes.data(), bytes.size()); }

// A checker over bytes the caller keeps alive, diagnostics collected.
struct Checker {
    explicit Checker(const std::string& bytes) : file(StreamOver(bytes), diagnostics) {}
    std::ostringstream diagnostics;
    RMFile file;
};

// The whole check of bytes held in memory.
inline CheckOutcome CheckBytes(const std::string& bytes, CheckProgress& progress) {
    std::ostringstream diagnostics;
    RMFile file(StreamOver(bytes), diagnostics);
    return RunCheck(file, progress);
}

inline CheckOutcome CheckBytes(const std::string& bytes) {
    std::ostringstream diagnostics;
    RMFile file(StreamOver(bytes), diagnostics);
    return RunCheck(file);
}

// Walks the header chunks the way a check does; returns the tags read.
inline std::vector<std::string> Walk(RMFile& file) {
    std::vector<std::string> tags;
    file.Identify();
    tags.push_back(file.ReadTag());
    for (bool finished = false; !finished;) {
        finished = file.ReadHeader(tags.back());
        tags.push_back(file.ReadTag());
    }
    return tags;
}

// A sound file damaged in one way, and the failure that must come of it.
struct DamageCase {
    const char* name;
    std::function<void(std::string&, const rmwriter::Layout&)> damage;
    Kind kind;
    std::string message;
    std::function<std::int64_t(const rmwriter::Layout&)> offset;
};

inline void PrintTo(const DamageCase& c, std::ostream* out) { *out << c.name; }
inline std::string DamageCaseName(const testing::TestParamInfo<DamageCase>& info) { return info.param.name; }

// Builds `recipe`, applies the damage, runs `check` on a checker over the
// result and compares what it raised with the case.
template <class Check>
void ExpectDamageRaises(const DamageCase& c, const rmwriter::FileRecipe& recipe, Check&& check) {
    rmwriter::Layout layout;
    std::string bytes = rmwriter::Build(recipe, &layout);
    c.damage(bytes, layout);
    Checker checker(bytes);
    const Raised raised = Catch([&] { check(checker.file); });
    EXPECT_EQ(raised.kind, c.kind);
    EXPECT_EQ(raised.message, c.message);
    EXPECT_EQ(raised.offset, c.offset(layout));
}

}  // namespace testsupport
