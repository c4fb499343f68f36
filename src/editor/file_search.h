#pragma once
// File search: script files under a folder by extension and, optionally, by a whole word they
// hold. Read in blocks, never whole; folders reached twice (symbolic links) are entered once.

#include <QString>
#include <atomic>
#include <functional>

namespace editor {

struct FileSearchOptions {
    QString root;
    QString type; // ".sql"; "sql" gets its dot; empty: files without an extension
    QString word; // empty: every file of the type
    // Tests make entries unreadable: false for a path counts it as unreadable.
    std::function<bool(const QString &path)> readable;
};

struct FileSearchStats {
    int found = 0;
    int unreadableFolders = 0;
    int unreadableFiles = 0;
    int binaryFiles = 0;
    bool cancelled = false;
};

inline constexpr const char *kDirectoryNotFound = "Directory not found: %1";

// Walks depth first in listing order. `found` gets each matching file, `folder` each folder as it
// is entered. Checks `cancel` before each entry and between blocks. Throws for a missing root.
FileSearchStats searchFiles(const FileSearchOptions &options, const std::atomic_bool &cancel,
                            const std::function<void(const QString &path)> &found,
                            const std::function<void(const QString &folder)> &folder = {});

enum class WordHit { No, Yes, Binary, Unreadable, Cancelled };
// Whether the file holds `word` as a whole word, without regard to case.
WordHit fileHasWord(const QString &path, const QString &word, const std::atomic_bool &cancel);

// " Search complete. Found N file(s)", with the skip counts when anything was skipped.
QString searchSummary(const FileSearchStats &stats);

} // namespace editor
