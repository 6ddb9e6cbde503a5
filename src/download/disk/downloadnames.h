#pragma once
// File names of downloads: a course title made into one safe name in the download folder,
// the partial name used while the file is incomplete and the final name of the finished file.

#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

class DownloadNames
{
public:
    // The suffix of an incomplete download.
    static QString partialSuffix();

    // The title as one file-name component that every common file system takes: path
    // separators, control characters and < > : " | ? * become "_", ".." becomes ".", leading
    // dots and blanks are dropped. Other titles are kept exactly as they come (the name goes on
    // with ".mp4", so that a dot or blank at the title's end is none at the name's); an empty
    // result becomes "_".
    static QString safeTitle(const QString& title);

    // dir/title[(n)].mp4 + partial suffix for the first n (none, 1, 2, ...) for which nothing
    // has the partial or the final name (a link counts as taken), or whose existing partial
    // file (a plain file) reusable accepts.
    static QString choosePartialName(const QString& dir, const QString& title,
                                     const std::function<bool(const QString&)>& reusable = {});

    // The file a finished download of partialName with total bytes ended as: its final name
    // or a numbered one ("(n)" before ".mp4", as when the final name was taken), the first that
    // is a plain file (not a link) with that size (any size when total <= 0: a record written before the size was
    // known) and that taken does not reject; empty when there is none.
    static QString findFinished(const QString& partialName, qint64 total,
                                const std::function<bool(const QString&)>& taken = {});

    // The name with every partial suffix removed.
    static QString finalName(const QString& partialName);

    // finalName when that is free, else the first free name with "(n)" before ".mp4".
    static QString freeFinalName(const QString& partialName);

    // The partial names whose download can have ended as finalPath: its own name with the
    // partial suffix, and when it ends in "(n)", that of the name without it.
    static QStringList partialsFinishedAs(const QString& finalPath);

    // The title a download of this file was started with: the file name without folder,
    // partial suffix and trailing ".mp4".
    static QString titleOf(const QString& fileName);

    // True when path names a file directly inside dir (both made absolute, links resolved
    // as far as they exist).
    static bool isInside(const QString& dir, const QString& path);

    // Only http and https addresses are downloaded.
    static bool isDownloadable(const QUrl& url);
};
