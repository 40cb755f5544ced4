#pragma once
/* The log the file-call recorder writes and the power-cut replay reads: one record
 * per call, little-endian: kind (1 byte, one of the codes below), path length (4),
 * path, second path length (4), second path, offset (8), size (8), then `size` bytes
 * of data for writes. Paths are absolute. C, so that the recorder includes it too. */

enum {
    FSRECORD_CREATE = 1,
    FSRECORD_WRITE,
    FSRECORD_TRUNCATE,
    FSRECORD_SYNC,
    FSRECORD_SYNC_FOLDER,
    FSRECORD_RENAME,
    FSRECORD_UNLINK,
    FSRECORD_MKDIR,
    FSRECORD_RMDIR
};
