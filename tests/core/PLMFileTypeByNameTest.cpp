// SPDX-License-Identifier: GPL-3.0-or-later
// A name's file type is asked of the MIME database once per set of patterns
// it matches: every name must still get the type the database gives it,
// whichever names came before, and the image and movie tests must answer as
// the database does.
#include "core/PLMFileTypeByName.h"
#include "core/PLMMediaFileNames.h"

#include <QMimeDatabase>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Names that share an extension but not a type, whole names, endings that are
// no extension, patterns with wildcards, case that matters, and names whose
// lower case is longer.
const QStringList kNames{
    QStringLiteral("a.gz"),
    QStringLiteral("b.tar.gz"),
    QStringLiteral("C.TAR.GZ"),
    QStringLiteral("notes.txt"),
    QStringLiteral("CMakeLists.txt"),
    QStringLiteral("cmakelists.TXT"),
    QStringLiteral("Makefile"),
    QStringLiteral("makefile"),
    QStringLiteral("GNUmakefile"),
    QStringLiteral("Makefile.am"),
    QStringLiteral("x.am"),
    QStringLiteral("README"),
    QStringLiteral("README.md"),
    QStringLiteral("readme-first"),
    QStringLiteral("backup~"),
    QStringLiteral("file%"),
    QStringLiteral("foo,v"),
    QStringLiteral("core"),
    QStringLiteral("Core"),
    QStringLiteral("x.C"),
    QStringLiteral("x.c"),
    QStringLiteral("libfoo.so.1"),
    QStringLiteral("libfoo.so"),
    QStringLiteral("page.1"),
    QStringLiteral("page.x"),
    QStringLiteral("001.vdr"),
    QStringLiteral("x.vdr"),
    QStringLiteral("report"),
    QStringLiteral("report 2"),
    QStringLiteral("IMG_2034.JPG"),
    QStringLiteral("img.jpg"),
    QStringLiteral(".bashrc"),
    QStringLiteral(".txt"),
    QStringLiteral("x.anim1"),
    QStringLiteral("x.animk"),
    QStringLiteral("R\u00e9sum\u00e9"),
    QStringLiteral("\u00dcBER.PDF"),
    QStringLiteral("\u0130stanbul"),
    QStringLiteral("\u0130.txt"),
    QStringLiteral("settings.xml"),
    QStringLiteral("pom.xml"),
    QStringLiteral("meson.build"),
    QStringLiteral("x.build"),
    QStringLiteral("SConscript.py"),
    QStringLiteral("x.py"),
    QStringLiteral("no.such.ending"),
    QStringLiteral("trailing."),
    QStringLiteral("a b.tar.bz2"),
    QStringLiteral("photo.HEIC"),
    QStringLiteral("x.heif"),
    QStringLiteral("drawing.svg"),
    QStringLiteral("scan.tiff"),
    QStringLiteral("raw.CR2"),
    QStringLiteral("clip.mp4"),
    QStringLiteral("CLIP.MKV"),
    QStringLiteral("movie.webm"),
    QStringLiteral("song.mp3"),
    QStringLiteral("image.png.txt"),
};

QMimeType databaseMimeType(const QString &name)
{
    static const QMimeDatabase database;
    return database.mimeTypeForFile(name, QMimeDatabase::MatchExtension);
}

QString databaseType(const QString &name)
{
    return databaseMimeType(name).name();
}

} // namespace

TEST(PLMFileTypeByName, AnswersAsTheDatabaseWhateverCameBefore)
{
    const auto globs = PLMFileTypeGlobs::load();
    if (globs == nullptr) {
        GTEST_SKIP() << "no shared MIME database with glob files here";
    }
    QStringList reversed = kNames;
    std::reverse(reversed.begin(), reversed.end());
    for (const QStringList &order : {kNames, reversed}) {
        PLMFileTypeByName types(globs);
        for (const QString &name : order) {
            EXPECT_EQ(types.typeName(name), databaseType(name)) << name.toStdString();
        }
    }
}

TEST(PLMFileTypeByName, WithoutPatternsAsksPerName)
{
    PLMFileTypeByName types(nullptr);
    for (const QString &name : kNames) {
        EXPECT_EQ(types.typeName(name), databaseType(name)) << name.toStdString();
    }
}

TEST(PLMFileTypeGlobs, NamesMatchingTheSamePatternsShareASignature)
{
    const QByteArray file = "# comment\n"
                            "50:text/plain:*.txt\n"
                            "55:application/x-compressed-tar:*.tar.gz\n"
                            "50:application/gzip:*.gz\n"
                            "50:text/x-makefile:makefile\n"
                            "10:text/x-readme:readme*\n"
                            "50:application/x-trash:*~\n"
                            "50:text/x-c++src:*.C:cs\n"
                            "50:application/x-core:core.[0-9]*:cs\n"
                            "50:application/x-troff-man:*.[1-9]\n"
                            "50:text/x-other:__NOGLOBS__\n";
    const auto globs = PLMFileTypeGlobs::fromGlobFiles({file});
    struct Case {
        const char *first;
        const char *second;
        bool same;
    };
    const Case cases[]{
        {"report", "draft 2", true},      // no pattern
        {"a.txt", "b c.txt", true},       // one ending
        {"a.txt", "a.TXT", false},        // the ending's case may matter
        {"a.gz", "a.tar.gz", false},      // a longer ending
        {"x.tar.gz", "y z.tar.gz", true}, //
        {"Makefile", "makefile", false},  // a whole name stands for itself
        {"readme", "README 2", true},     // a pattern ignoring case
        {"a~", "b c~", true},             //
        {"x.C", "y.C", true},             // a case-sensitive ending
        {"core.1", "core.2", false},      // a case-sensitive pattern: the name itself
        {"page.1", "page.2", true},       //
        {"page.1", "page", false},        //
    };
    for (const Case &test : cases) {
        const QString first = QString::fromUtf8(test.first);
        const QString second = QString::fromUtf8(test.second);
        EXPECT_EQ(globs->signature(first) == globs->signature(second), test.same) << test.first << " / " << test.second;
    }
}

// The process's shared cache, its patterns loaded or not, and the tests built
// on it: answered twice, so that the second round comes from the cache.
TEST(PLMFileTypeByName, SharedAndMediaTestsAnswerAsTheDatabase)
{
    for (int round = 0; round < 2; ++round) {
        for (const QString &name : kNames) {
            const QMimeType type = databaseMimeType(name);
            const QString suffix = name.section(u'.', -1).toLower();
            const bool heif = name.contains(u'.') && (suffix == u"heic" || suffix == u"heif");
            EXPECT_EQ(PLMFileTypeNameForFileName(name), type.name()) << name.toStdString();
            EXPECT_EQ(PLMFileNameIsImage(name),
                      heif || type.name().startsWith(u"image/") || type.inherits(QStringLiteral("image/x-generic")))
                << name.toStdString();
            EXPECT_EQ(PLMFileNameIsMovie(name), type.name().startsWith(u"video/")) << name.toStdString();
        }
    }
}
