/*
 * Turns the text of a results file in the previous layout into the current one and puts the result
 * in place under the same name. UpgradeResultsFile reads the whole file and hands it to
 * UpgradedResultsText, which writes the new header over the rows ResultsRows has widened; text
 * that comes back equal means there is nothing to do. Otherwise the new file is written, the size
 * of the old one checked again, a backup link made and the new file renamed over the old, in that
 * order, so each failure leaves the old file under its name.
 */
#include "check/resultsupgrade.h"

#include "check/recordlayout.h"
#include "check/reportfile.h"
#include "check/resultsfile.h"
#include "check/utf8path.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <unordered_map>

namespace rtu::check {

namespace {

namespace fs = std::filesystem;

// Binary mode keeps CRLF line ends as they are and makes the text's length comparable with the
// file size that UpgradeResultsFile checks later.
std::string FileText(const std::string& path) {
    std::ifstream in(PathFromUtf8(path), std::ios::binary);
    if (!in) {
        throw std::runtime_error(path + ": cannot read it");
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) {
        throw std::runtime_error(path + ": cannot read it");
    }
    return text.str();
}

// With r.csv.bak and r.csv.bak.2 present this gives r.csv.bak.3. The name is only looked up, not
// reserved.
std::string FreeBackupPath(const std::string& path) {
    std::string backup = path + ".bak";
    std::error_code ignored;
    for (int n = 2; fs::exists(PathFromUtf8(backup), ignored); ++n) {
        backup = path + ".bak." + std::to_string(n);
    }
    return backup;
}

} // namespace

std::vector<std::vector<std::string>> ResultsRows(std::string_view text) {
    const ResultsContents contents = ReadResultsText(text);
    std::vector<std::vector<std::string>> rows;
    rows.reserve(contents.records.size());
    // Counts equal lines. The keys are views into `text`, which outlives the map.
    std::unordered_map<std::string_view, std::size_t> seen;
    std::size_t offset = text.find('\n') + 1; // after the header
    const std::size_t end = contents.torn ? contents.torn->offset : text.size();
    // A search that finds no line end gives npos, and npos + 1 wraps to 0, so offset 0 means that
    // the last line was taken.
    while (offset < end && offset != 0) {
        const std::size_t lineEnd = text.find('\n', offset);
        std::string_view row = text.substr(offset, lineEnd - offset);
        offset = lineEnd + 1;
        if (!row.empty() && row.back() == '\r') {
            row.remove_suffix(1);
        }
        // Read without fault a moment ago: the fields are those the reader took.
        std::vector<std::string>& fields = rows.emplace_back();
        SplitRecordFields(row, std::string_view::npos, fields);
        if (contents.previousLayout) {
            // The first of two identical lines passes 0 and the second 1, so the count tells them
            // apart.
            WidenPreviousRecord(fields, row, seen[row]++);
        }
    }
    return rows;
}

std::string UpgradedResultsText(std::string_view text) {
    const ResultsContents contents = ReadResultsText(text);
    if (!contents.previousLayout) {
        return std::string(text);
    }
    std::string upgraded = CsvLine(RecordColumns(contents.reads));
    for (const std::vector<std::string>& fields : ResultsRows(text)) {
        upgraded += CsvLine(fields);
    }
    // ResultsRows left this line out, so its bytes are added unwidened and with no line end.
    if (contents.torn) {
        upgraded.append(text.substr(contents.torn->offset));
    }
    return upgraded;
}

std::string UpgradeResultsFile(const std::string& path) {
    std::error_code error;
    if (!fs::exists(PathFromUtf8(path), error)) {
        return {};
    }
    const std::string text = FileText(path);
    std::string upgraded;
    try {
        upgraded = UpgradedResultsText(text);
    } catch (const ResultsFileError& bad) {
        throw std::runtime_error(path + ":" + std::to_string(bad.Line()) + ": " + bad.Reason());
    }
    if (upgraded.size() == text.size() && upgraded == text) {
        return {};
    }
    const std::string fresh = path + ".new";
    ReplaceFileContents(fresh, upgraded); // written, synced and renamed into place
    // A record appended meanwhile by a program of the previous release would be lost by the
    // rename: the file must still be the one that was read.
    if (fs::file_size(PathFromUtf8(path), error) != text.size() || error) {
        fs::remove(PathFromUtf8(fresh), error);
        throw std::runtime_error(path + ": it changed while it was rewritten with the new "
                                        "columns; try again");
    }
    const std::string backup = FreeBackupPath(path);
    // The link gives the old content a second name while `path` still holds it; after the rename
    // only the backup name leads to it.
    fs::create_hard_link(PathFromUtf8(path), PathFromUtf8(backup), error);
    if (error) {
        // The message is taken first because the remove below reuses `error`.
        const std::string why = error.message();
        fs::remove(PathFromUtf8(fresh), error);
        throw std::runtime_error(path + ": cannot keep the old file as " + backup + " (" + why +
                                 ")");
    }
    fs::rename(PathFromUtf8(fresh), PathFromUtf8(path), error);
    if (error) {
        const std::string why = error.message();
        fs::remove(PathFromUtf8(fresh), error);
        fs::remove(PathFromUtf8(backup), error);
        throw std::runtime_error(path + ": cannot put the rewritten file in its place (" + why +
                                 ")");
    }
    SyncFolderOf(path);
    return path +
           ": begun by an earlier release; rewritten once with the columns marginal and "
           "record_id (the old file is kept as " +
           backup + ")";
}

} // namespace rtu::check
