// Alias Manager stand-in. An alias record finds a file again after it moved: it
// holds the target's absolute path, its path relative to the from-file's folder, and
// the device, inode and birth time that identify it. Resolution tries, in order, the absolute
// path, the relative path, then a search for the identity in the folder tree around
// the old location (bounded in reach, depth and entries visited).
//
// The record is bytes of our own layout, written by byte offset (preferences and
// batch files store it whole); every read of it is bounded:
//   0 u32 'BxAl'   4 u16 record size   6 u16 version (1)
//   8 u64 device  16 u64 inode  24 u64 birth time (ns; 0 when not kept)
//  32 u16 flags (bit 0: the target is a folder)
//  34 u16 length A, then A bytes of absolute path
//     u16 length R, then R bytes of relative path (R = 0: no from-file)
// All integers little-endian.
#pragma once

#include <string>

#include "platform/toolbox/mactypes.h"

using AliasHandle = Handle;

// Makes an alias of `target`, relative to `fromFile` when given. paramErr for an
// empty or null target, fnfErr when the target does not exist (no alias is made).
OSErr NewAlias(const FSSpec* fromFile, const FSSpec* target, AliasHandle* alias);
OSErr NewAliasMinimal(const FSSpec* target, AliasHandle* alias);

// Finds the target. When it was found anywhere but where the record says, the record
// is brought up to date and *wasChanged set. fnfErr when it cannot be found; paramErr
// for a null or damaged record.
OSErr ResolveAlias(const FSSpec* fromFile, AliasHandle alias, FSSpec* target,
                   Boolean* wasChanged);

// Makes the record describe `target` (relative to `fromFile` when given); *wasChanged
// tells whether its bytes changed.
OSErr UpdateAlias(const FSSpec* fromFile, const FSSpec* target, AliasHandle alias,
                  Boolean* wasChanged);

// Alias files are symbolic links here: a spec naming one is replaced by its target's
// (every link of a chain when resolveAliasChains). fnfErr for a dangling link.
OSErr ResolveAliasFile(FSSpec* theSpec, Boolean resolveAliasChains, Boolean* targetIsFolder,
                       Boolean* wasAliased);

// How far the search for a moved target reaches: it looks below the deepest folder of
// the old path that still exists, then below each of the kAliasSearchClimb folders
// above it, nearest first, at most kAliasSearchDepth levels down, and at no more than
// kAliasSearchEntries entries in all.
constexpr int kAliasSearchClimb = 2;
constexpr int kAliasSearchDepth = 8;
constexpr int kAliasSearchEntries = 100000;

// The path the record was made for, whether or not a file is there now (the data
// handler of a file to be created reads it so).
OSErr alias_target_path(AliasHandle alias, std::string* path);
