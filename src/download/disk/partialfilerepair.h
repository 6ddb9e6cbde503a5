#pragma once
// Puts right what a client killed at the wrong moment left of a download in its folder: a
// rename to the final name that was cut halfway (where the file system renames only as a
// second name and the removal of the first, both names on one file), and the tag and lock file
// of a partial file that is gone. Nothing is touched while a live client holds the partial
// file's lock.

#include <QString>

class PartialFileRepair
{
public:
    // A rename of partial cut between its two steps is completed: the partial name goes, with
    // its tag, and the final name that is one file with it is returned (empty when there is
    // none, or when the partial name cannot be removed). For the holder of partial's lock.
    static QString completeCutRename(const QString& partial);
    // Given either name of a rename cut that way, the partial name goes (unless a live client
    // holds its lock) and the final one is returned; empty when name is not one of such a pair.
    static QString finishHalfRename(const QString& name);
    // A rename of partial that a kill cut, known by its rename mark (PartialFileTag) whatever
    // link counts and inode numbers the file system tells: cut after the final name was made
    // (it carries the same mark, size and bytes), the partial name goes with its tag and the
    // final name is returned; cut before, the mark comes off and the complete partial file
    // stays for a resume to rename. A final name's mark left by a rename that went to its end
    // comes off. Empty when no rename was completed, or while a live client holds the lock.
    static QString completeMarkedRename(const QString& name);
    // partial is left of a download from url that no live client writes: its tag names url,
    // or it is empty and untagged (what a client killed between making and tagging it left).
    // The partial name of a rename cut halfway is none: that rename is completed.
    static bool isOrphanOf(const QString& partial, const QString& url);
    // What a download whose partial file is gone left beside it (its tag, its lock file),
    // unless a live client holds its lock: for a download found finished.
    static void removeLeftovers(const QString& partial);
    // The lock file a client killed while writing partial left, unless a live client holds it.
    static void removeLeftoverLock(const QString& partial);

private:
    // The final name that is one file with partial, or empty when there is none.
    static QString linkedFinal(const QString& partial);
    // The partial name of a rename cut that way goes, with its tag; false when it cannot.
    static bool dropPartialName(const QString& partial);
};
