// Unique temporary folders and small file helpers.
#ifndef KELVANE_TS_TEMPDIR_H
#define KELVANE_TS_TEMPDIR_H

#include <string>

namespace ts {

// A fresh folder under $TMPDIR (or /tmp) made by mkdtemp; removed with all it
// holds when the object goes. ok() is false when it could not be made, with
// the reason in error.
struct TempDir {
    explicit TempDir(const std::string& prefix = "kelvane");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    bool ok() const { return !path.empty(); }
    // path + "/" + name
    std::string file(const std::string& name) const;

    std::string path;  // absolute, no trailing slash; empty on failure
    std::string error; // why it could not be made
};

// Removes path and everything below it without following symbolic links.
// A missing path is not an error.
bool remove_tree(const std::string& path);

// Writes (replacing) or reads a whole file. read_file returns false when the
// file cannot be read.
bool write_file(const std::string& path, const std::string& content);
bool read_file(const std::string& path, std::string* content);

} // namespace ts

#endif
