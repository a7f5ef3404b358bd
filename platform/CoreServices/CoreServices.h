// The File Manager of Core Services over the host file system: file references
// (FSRef), file specifications (FSSpec), catalog information and URL bridging.
#ifndef CORESERVICES_CORESERVICES_H_
#define CORESERVICES_CORESERVICES_H_

#include <CoreFoundation/CoreFoundation.h>

#ifdef __cplusplus
extern "C" {
#endif

// Scalar types of the File Manager, i386 widths (the MacTypes ones come with
// Core Foundation).
typedef SInt16 OSErr;
typedef SInt32 OSStatus;
typedef SInt16 FSVolumeRefNum;
typedef UInt32 ItemCount;
typedef ItemCount UniCharCount;
typedef UInt32 TextEncoding;
typedef UInt32 FSCatalogInfoBitmap;
// Pascal strings: a length byte, then the bytes.
typedef unsigned char Str63[64];
typedef unsigned char Str255[256];

// Result codes.
enum {
  noErr = 0,
  nsvErr = -35,             // no such volume, or a reference that names none
  bdNamErr = -37,           // a name the file system cannot hold
  fnfErr = -43,             // file or folder not found
  paramErr = -50,           // a missing or malformed argument
  dirNFErr = -120,          // the parent folder does not exist
  errFSNotAFolder = -1407,  // a folder was expected, a file was found
  pathTooLongErr = -2094    // the path does not fit the caller's buffer
};

// Folder IDs with a fixed meaning on every volume.
enum {
  fsRtParID = 1,  // the parent of a volume's root folder
  fsRtDirID = 2   // a volume's root folder
};

// Which fields FSGetCatalogInfo fills; bits this stand-in does not know are
// ignored and their fields left as they were.
enum {
  kFSCatInfoNone = 0x00000000,
  kFSCatInfoTextEncoding = 0x00000001,
  kFSCatInfoNodeFlags = 0x00000002,
  kFSCatInfoVolume = 0x00000004,
  kFSCatInfoParentDirID = 0x00000008,
  kFSCatInfoNodeID = 0x00000010
};

// nodeFlags bits.
enum { kFSNodeIsDirectoryMask = 0x0010 };

#pragma pack(push, 2)

// A reference to an existing file or folder; opaque, and valid as a plain copy.
// All zero bytes are never a valid reference.
typedef struct FSRef {
  UInt8 hidden[80];
} FSRef;

// A volume, a parent folder ID and a Mac Roman name: the classic file
// specification.
typedef struct FSSpec {
  FSVolumeRefNum vRefNum;  // -100 for "/", then -101, -102... per mount
  SInt32 parID;  // node ID of the parent folder; fsRtParID for a volume root
  Str63 name;    // Mac Roman Pascal string; the volume name for a root
} FSSpec;

// A file or folder name in UTF-16.
typedef struct HFSUniStr255 {
  UInt16 length;         // in UTF-16 units
  UniChar unicode[255];  // no terminator
} HFSUniStr255;

typedef struct UTCDateTime {
  UInt16 highSeconds;
  UInt32 lowSeconds;
  UInt16 fraction;
} UTCDateTime;

// Catalog information; this stand-in fills textEncodingHint, nodeFlags, volume,
// parentDirID and nodeID.
typedef struct FSCatalogInfo {
  UInt16 nodeFlags;       // kFSNodeIsDirectoryMask for a folder
  FSVolumeRefNum volume;  // as FSSpec.vRefNum
  UInt32 parentDirID;     // node ID of the parent folder; fsRtParID for a root
  UInt32 nodeID;          // fsRtDirID for a volume root, else the inode number
  UInt8 sharingFlags;
  UInt8 userPrivileges;
  UInt8 reserved1;
  UInt8 reserved2;
  UTCDateTime createDate;
  UTCDateTime contentModDate;
  UTCDateTime attributeModDate;
  UTCDateTime accessDate;
  UTCDateTime backupDate;
  UInt32 permissions[4];
  UInt8 finderInfo[16];
  UInt8 extFinderInfo[16];
  UInt64 dataLogicalSize;
  UInt64 dataPhysicalSize;
  UInt64 rsrcLogicalSize;
  UInt64 rsrcPhysicalSize;
  ItemCount valence;
  TextEncoding textEncodingHint;  // kTextEncodingUnicodeDefault (0x100)
} FSCatalogInfo;

#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(FSRef) == 80, "FSRef is 80 bytes");
static_assert(sizeof(FSSpec) == 70, "FSSpec is 70 bytes");
static_assert(offsetof(FSSpec, parID) == 2, "FSSpec.parID at 2");
static_assert(offsetof(FSSpec, name) == 6, "FSSpec.name at 6");
static_assert(sizeof(HFSUniStr255) == 512, "HFSUniStr255 is 512 bytes");
static_assert(sizeof(UTCDateTime) == 8, "UTCDateTime is 8 bytes");
static_assert(offsetof(FSCatalogInfo, parentDirID) == 4, "parentDirID at 4");
static_assert(offsetof(FSCatalogInfo, nodeID) == 8, "nodeID at 8");
static_assert(offsetof(FSCatalogInfo, dataLogicalSize) == 104, "sizes at 104");
static_assert(sizeof(FSCatalogInfo) == 144, "FSCatalogInfo is 144 bytes");
#endif

// Makes `ref` name the existing item at the UTF-8 `path` (relative paths start
// at the working directory; a final symbolic link is not followed).
// `isDirectory` may be NULL. Returns noErr, fnfErr when the item does not
// exist, paramErr for a NULL or empty argument.
OSStatus FSPathMakeRef(const UInt8 *path, FSRef *ref, Boolean *isDirectory);

// Writes the item's absolute UTF-8 path, NUL-terminated, into `path`. Returns
// noErr, nsvErr for an invalid reference, fnfErr when the item is gone,
// pathTooLongErr when maxPathSize bytes cannot hold it, paramErr for NULL.
OSStatus FSRefMakePath(const FSRef *ref, UInt8 *path, UInt32 maxPathSize);

// Fills each non-NULL output for the item: the fields of `catalogInfo` selected
// by `whichInfo`, its name (the volume name for a volume root), its FSSpec and
// its parent folder (80 zero bytes for a volume root). The name is the host
// name in UTF-16 as stored (not normalised), a ':' shown as '/', a byte that is
// not UTF-8 as the lone unit 0xDC00 + byte. The FSSpec name is the same name
// composed into Mac Roman, '?' for what Mac Roman lacks, cut to 63 bytes.
// Returns noErr, nsvErr for an invalid reference, fnfErr when the item is gone.
OSErr FSGetCatalogInfo(const FSRef *ref, FSCatalogInfoBitmap whichInfo,
                       FSCatalogInfo *catalogInfo, HFSUniStr255 *outName,
                       FSSpec *fsSpec, FSRef *parentRef);

// Makes `newRef` name the item `name` (nameLength UTF-16 units) in the folder
// `parentRef`; `textEncodingHint` is ignored. Returns noErr, fnfErr when there
// is no such item, nsvErr for an invalid parent, errFSNotAFolder when the
// parent is a file, bdNamErr for a name that cannot name an item ("", ".",
// "..", a bad surrogate), paramErr for NULL.
OSErr FSMakeFSRefUnicode(const FSRef *parentRef, UniCharCount nameLength,
                         const UniChar *name, TextEncoding textEncodingHint,
                         FSRef *newRef);

// Makes `newRef` name the existing item of `spec`. An empty name names the
// parent folder itself. Returns noErr, nsvErr for an unknown volume, dirNFErr
// for a parent ID this process never met or that is gone, fnfErr when the item
// does not exist, bdNamErr for a name that cannot name an item, paramErr for
// NULL.
OSErr FSpMakeFSRef(const FSSpec *spec, FSRef *newRef);

// Not in Apple's File Manager: writes the UTF-8 path of the item `name` in the
// folder `parentRef` into `path`, whether or not that item exists. Returns the
// errors of FSRefMakePath for the folder, errFSNotAFolder when it is a file,
// bdNamErr for a name that cannot name an item, pathTooLongErr when the path
// does not fit, paramErr for NULL.
OSStatus FSRefMakeChildPath(const FSRef *parentRef, const HFSUniStr255 *name,
                            UInt8 *path, UInt32 maxPathSize);

// Fills `fsRef` for the existing item that the file URL names. Returns false
// for a NULL argument, a URL of another scheme, or an item that does not exist.
Boolean CFURLGetFSRef(CFURLRef url, FSRef *fsRef);

// Returns a new file URL (caller releases) for the item, a folder URL ending in
// "/" for a folder, or NULL for an invalid reference or a vanished item.
CFURLRef CFURLCreateFromFSRef(CFAllocatorRef allocator, const FSRef *ref);

#ifdef __cplusplus
}
#endif

#endif  // CORESERVICES_CORESERVICES_H_
