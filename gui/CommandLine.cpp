#include "gui/CommandLine.h"

#include <wx/cmdline.h>
#include <wx/msgout.h>

#include <cstring>

namespace {

// Where the parser's own error messages go while it reads.
class StreamOutput : public wxMessageOutput {
public:
    explicit StreamOutput(std::ostream& out) : m_out(out) {}
    void Output(const wxString& text) override {
        m_out << "vornix: " << text.utf8_string();
        if (!text.EndsWith("\n")) m_out << '\n';
    }

private:
    std::ostream& m_out;
};

const wxCmdLineEntryDesc Entries[] = {
    {wxCMD_LINE_SWITCH, "h", "help", "show this help and exit", wxCMD_LINE_VAL_NONE, wxCMD_LINE_OPTION_HELP},
    {wxCMD_LINE_SWITCH, nullptr, "version", "show the version and exit", wxCMD_LINE_VAL_NONE, 0},
    {wxCMD_LINE_PARAM, nullptr, nullptr, "FILE or FOLDER", wxCMD_LINE_VAL_STRING,
     wxCMD_LINE_PARAM_OPTIONAL | wxCMD_LINE_PARAM_MULTIPLE},
    {wxCMD_LINE_NONE, nullptr, nullptr, nullptr, wxCMD_LINE_VAL_NONE, 0},
};

constexpr int UsageErrorStatus = 2;

}  // namespace

CommandLine ReadCommandLine(int argc, char** argv, std::ostream& out, std::ostream& err) {
    wxCmdLineParser parser(Entries, argc, argv);
    parser.SetLogo(
        "Vornix checks RealMedia (.rm) files for damage. One FILE is checked as File > Open\n"
        "does; several files, or a FOLDER, are checked in the collection window.\n");
    StreamOutput errors(err);
    wxMessageOutput* before = wxMessageOutput::Set(&errors);
    const int parsed = parser.Parse(false);
    wxMessageOutput::Set(before);

    CommandLine line;
    if (parsed == -1) {
        out << parser.GetUsageString().utf8_string();
        line.exitStatus = 0;
    } else if (parsed != 0) {
        err << parser.GetUsageString().utf8_string();
        line.exitStatus = UsageErrorStatus;
    } else if (parser.Found("version")) {
        out << "vornix " VORNIX_VERSION "\n";
        line.exitStatus = 0;
    } else {
        // The parser's texts went through the locale's conversion, which a
        // name in another encoding does not survive; with no option left,
        // every argument but the first "--" is a path, taken as its bytes.
        bool dashes = false;
        for (int i = 1; i < argc; ++i) {
            if (!dashes && std::strcmp(argv[i], "--") == 0) {
                dashes = true;
                continue;
            }
            line.paths.emplace_back(argv[i]);
        }
    }
    return line;
}
