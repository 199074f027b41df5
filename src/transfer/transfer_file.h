#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

// The local file of one transfer. A retrieve's file is created (emptied) only when the first
// data is written or the transfer is known to be complete, so that a refused or failed start
// never destroys an existing file. A retrieve that would replace an existing file writes a
// hidden partial file beside it and puts it in place only once the transfer is complete: a
// failed or cancelled transfer leaves the old file as it was. Text retrieves drop CR and write
// LF as CR LF; every other byte, NUL included, is kept.
//
// A resumed retrieve appends to what an earlier one left: the partial file beside the target
// when there is one, else the target itself.
//
// Only regular files are opened: a named pipe or a device would block the window on open or
// take the data somewhere else.
class CTransferFile {
public:
    ~CTransferFile();
    CTransferFile(const CTransferFile&) = delete;
    CTransferFile& operator=(const CTransferFile&) = delete;

    // Nothing (with errno set) when something that is no regular file has the name, or the
    // name cannot be looked at. From resumeFrom on, the data goes after the first resumeFrom
    // bytes of what ExistingTarget finds, which must hold that many.
    static std::unique_ptr<CTransferFile> ForRetrieve(std::string path, bool text,
                                                      std::uint64_t resumeFrom = 0);
    // Nothing (with errno set) when the file cannot be opened or is no regular file.
    static std::unique_ptr<CTransferFile> OpenForSend(const std::string& path);

    // The hidden name a retrieve writes under while it replaces the file at path.
    static std::string PartialPath(const std::string& path);

    // What a retrieve to path finds there: the partial file an earlier retrieve left, else the
    // file itself (through a link, beside the file it leads to); nothing when neither is a
    // regular file.
    struct Existing {
        std::string m_strPath;
        std::uint64_t m_nSize;
        std::int64_t m_nModifiedSeconds; // since 1970, UTC
        bool m_bPartial;
        std::string m_strTarget; // the file itself, the one a link leads to where it is one
    };
    static std::optional<Existing> ExistingTarget(const std::string& path);

    // Creates the retrieve's file now if it does not exist yet; false with errno set.
    bool Create();
    // False with errno set when the file cannot be created or written.
    bool Write(const char* data, std::size_t length);
    // A complete retrieve: the partial file takes the place of the file it replaces, with that
    // file's permissions. False with errno set; nothing to do for a new file.
    bool Commit();

    bool Created() const { return m_nFd >= 0; }
    // The open file, for moving data into or out of it directly; -1 before Create (retrieve).
    int Fd() const { return m_nFd; }
    bool IsText() const { return m_bText; }
    std::uint64_t Size() const { return m_nSize; }
    // Where the data goes: the file itself, or the partial file beside the one it replaces.
    const std::string& Path() const { return m_strPath; }
    bool ReplacesExistingFile() const { return !m_strReplacedPath.empty(); }

private:
    CTransferFile(std::string path, bool text);
    static std::unique_ptr<CTransferFile> ForResume(std::string path, bool text,
                                                    std::uint64_t resumeFrom);

    std::string m_strPath;
    std::string m_strReplacedPath; // the existing file a complete retrieve replaces
    mode_t m_replacedMode = 0;
    bool m_bKeepMode = false; // the replaced file does not exist: the partial's mode stays
    std::uint64_t m_nResumeFrom = 0;
    bool m_bText = false;
    int m_nFd = -1;
    std::uint64_t m_nSize = 0;
    std::vector<char> m_converted;
};
