#pragma once

#include <libssh/sftp.h>
#include <memory>

// Owners of libssh's SFTP handles: each is given back however an operation ends.
struct SftpAttributesFree {
    void operator()(sftp_attributes attributes) const { sftp_attributes_free(attributes); }
};
using SftpAttributes = std::unique_ptr<sftp_attributes_struct, SftpAttributesFree>;

struct SftpFileClose {
    void operator()(sftp_file file) const { sftp_close(file); }
};
using SftpFile = std::unique_ptr<sftp_file_struct, SftpFileClose>;

struct SftpFolderClose {
    void operator()(sftp_dir folder) const { sftp_closedir(folder); }
};
using SftpFolder = std::unique_ptr<sftp_dir_struct, SftpFolderClose>;
