#pragma once

#include "check/header/CheckRun.h"
#include "check/scan/PacketScan.h"
#include "check/header/RMFile.h"
#include "check/repair/NewFile.h"
#include "check/repair/Repair.h"
#include "model/Work.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

struct RepairedFileResult {
    // Why no copy was put at the path, or nothing when one was.
    std::optional<RepairRefusal> refusal;
    // The refusal in words; where writing failed or the path was refused,
    // the reason for that.
    std::string reason;
    // What the copy keeps of the checked file, and what it leaves out.
    RepairSummary summary;
    // Where the copy stands, when it does.
    std::string placedAt;
};

// Where a copy is to go: `path`, unless one of the `earlier` files already
// holds exactly the bytes of the copy (a run that stopped between putting a
// copy in place and keeping its record); that one is then the copy, and
// nothing is written.
struct CopyPlace {
    std::string path;
    std::vector<std::string> earlier;
};

// Writes the repaired copy of a checked file to `path`, never to `source`
// (the checked file) under any name, and over an existing file only when
// `overwrite`.
//
// The copy is written beside `path` and checked, with the header check and
// the deep scan, before it is renamed into place: no copy that fails its own
// check is ever put there.
//
// Once `stop` (when given) is set, the work ends as soon as it can and
// leaves nothing at `path`: the refusal is CannotWrite, with CancelledText.
//
// `onWritten`, when given, is called once the copy is written and before it is
// checked: `scan` is not read after it, so a caller that owns nothing else of
// it may free it then, and the copy's check does not hold a second scan of a
// million packets beside it.
RepairedFileResult RepairToFile(const RMFile& checker, const CheckOutcome& outcome, const PacketScan* scan,
                                const std::string& path, const std::string& source, bool overwrite,
                                const StopFlag* stop = nullptr, const std::function<void()>& onWritten = {});

// The same, to a place that may already hold the copy.
RepairedFileResult RepairToPlace(const RMFile& checker, const CheckOutcome& outcome, const PacketScan* scan,
                                 const CopyPlace& place, const std::string& source, bool overwrite,
                                 const StopFlag* stop = nullptr, const std::function<void()>& onWritten = {});

// No copy, for `refusal`, said in `reason` or, without one, in its own words.
RepairedFileResult RefusedCopy(RepairRefusal refusal, std::string reason = {});
// No copy, for the place it was to go: taken where a file stands there.
RepairedFileResult RefusedPlace(PlaceRefused refused);
// No copy, for `failed`, the reason `file` could not be put in place: taken
// where a file appeared there meanwhile.
RepairedFileResult RefusedPlacing(const TemporaryFile& file, std::string failed);

// Whether the regular files at `a` and `b` hold the same bytes.
bool SameBytes(const std::string& a, const std::string& b);

// The reason of a repair stopped on request.
extern const char* const RepairCancelledText;

// "<stem>.repaired.rm" beside `source`: where a repaired copy is proposed.
std::string RepairedPathBeside(const std::string& source);
