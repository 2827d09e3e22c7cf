// SPDX-License-Identifier: GPL-3.0-or-later
// PLMRemoteMountHelper: does one piece of work that may hang on a dead network
// mount, so that only this program hangs and the main program can kill it.
// Its command line, exit statuses and answer file are an interface:
//
//   list FOLDER SHOW-HIDDEN ANSWER-FILE      exactly these three; FOLDER may
//                                            be a file:// URL, for a path
//                                            whose bytes are not UTF-8
//   open-default TARGET...                   one or more
//   open-with APPLICATION TARGET...          one or more targets
//   launch-app APPLICATION                   exactly one
//
// Exit 0 success, 1 the folder could not be read or an open failed, 2 the
// answer could not be written, 3 no application is set to open a target of
// "open-default" (and nothing else failed), 4 a target does not exist, 5 a
// target's symbolic links lead in a loop, 6 no permission to read a target,
// 7 the application was not found, 64 usage. It prints nothing and reads
// nothing.
#include "helper/PLMHelperListing.h"
#include "helper/PLMHelperOpening.h"

#include <QByteArray>
#include <QList>
#include <QUrl>

#include <cstring>

namespace {

constexpr int kUsage = 64;

bool isValidUtf8(const QByteArray &bytes)
{
    return QString::fromUtf8(bytes).toUtf8() == bytes;
}

// A file URL names the folder by its percent-encoded bytes.
QByteArray folderFromArgument(const QByteArray &argument)
{
    if (!argument.startsWith("file://")) {
        return argument;
    }
    const QUrl url = QUrl::fromEncoded(argument, QUrl::StrictMode);
    return url.isValid() && url.isLocalFile() && url.host().isEmpty()
        ? QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1())
        : QByteArray();
}

int list(char **argv)
{
    const QByteArray argument(argv[2]);
    const QByteArray answer(argv[4]);
    if (argument.isEmpty() || answer.isEmpty() || !isValidUtf8(argument) || !isValidUtf8(answer)) {
        return kUsage;
    }
    const QByteArray folder = folderFromArgument(argument);
    if (folder.isEmpty()) {
        return kUsage;
    }
    // Only the exact text "1" shows hidden entries.
    return PLMHelperListFolder(folder, std::strcmp(argv[3], "1") == 0, answer);
}

QList<QByteArray> argumentsFrom(int first, int argc, char **argv)
{
    QList<QByteArray> arguments;
    for (int i = first; i < argc; ++i) {
        arguments.append(QByteArray(argv[i]));
    }
    return arguments;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        return kUsage;
    }
    const char *command = argv[1];
    if (std::strcmp(command, "list") == 0) {
        return argc == 5 ? list(argv) : kUsage;
    }
    if (std::strcmp(command, "open-default") == 0) {
        return argc >= 3 ? PLMHelperOpenDefault(argumentsFrom(2, argc, argv)) : kUsage;
    }
    if (std::strcmp(command, "open-with") == 0) {
        return argc >= 4 ? PLMHelperOpenWith(QByteArray(argv[2]), argumentsFrom(3, argc, argv)) : kUsage;
    }
    if (std::strcmp(command, "launch-app") == 0) {
        return argc == 3 ? PLMHelperLaunchApplication(QByteArray(argv[2])) : kUsage;
    }
    return kUsage;
}
