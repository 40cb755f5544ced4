#pragma once

#include <cstdio>
#include <string>

// Writes a file under a temporary name in the target's own folder and renames it over the target
// on commit(), so that a reader sees the old file or the complete new one, never a part. Destroyed
// without a successful commit(), it removes the temporary file and leaves the target untouched.
class AtomicFile {
public:
    // Throws WaveformError naming the target when its folder cannot take a new file.
    explicit AtomicFile(std::string target);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    std::FILE* stream() const { return m_stream; }
    void commit();

private:
    void discard();

    std::string m_target;
    std::string m_temporary;
    std::FILE* m_stream = nullptr;  // owned; closed by commit() or discard()
};

// True when both paths name one existing file (the same file under two names included).
bool isSameFile(const std::string& a, const std::string& b);
