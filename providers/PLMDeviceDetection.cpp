// SPDX-License-Identifier: GPL-3.0-or-later
#include "providers/PLMDeviceDetection.h"

#include "core/PLMMountDetection.h"
#include "platform/PLMNameOrder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QUuid>

#include <algorithm>

namespace {

// Builds two lists from kernel files. For USB devices, each device folder becomes one chunk of
// text, two parsers turn the chunks into descriptors, and repeated identifiers are dropped at the
// end. For volumes, each disk that passes the removable test is expanded into its block nodes, and
// a node's device number is looked up in the parsed mount table. Apart from constant word lists
// nothing is kept between calls, so each detection reads the folders and tables afresh.
constexpr qint64 kAttributeLimit = 4096;
constexpr qint64 kMountInfoLimit = 16 * 1024 * 1024;

// A file that cannot be opened and an empty one both give "", so callers test only for emptiness.
// The trim removes the line feed that ends a sysfs attribute; without it comparisons with "1",
// "05ac" or "SD" would fail.
QString readAttribute(const QString &folder, const QString &name)
{
    QFile file(folder + QLatin1Char('/') + name);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.read(kAttributeLimit)).trimmed();
}

// A device's own strings go into the registry text as quoted values: a quote
// would end the value early, a line break or a chunk marker would start a
// property or a device of the device's choosing.
QString registryValue(QString value)
{
    // Quotes have to go before the marker is broken up. In the other order the text +-"o would
    // pass the marker test and turn into +-o once its quote was dropped.
    value.remove(QLatin1Char('"'));
    value.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    value.replace(QStringLiteral("+-o"), QStringLiteral("+ -o"));
    return value.trimmed();
}

QStringList chunks(const QString &output)
{
    // What stands before the first marker belongs to no device, so that part is dropped. "+-o A+-o
    // B" splits into "", "A" and "B" and leaves A and B; empty text splits into one empty part and
    // leaves nothing.
    QStringList parts = output.split(QStringLiteral("+-o "));
    if (!parts.isEmpty())
        parts.removeFirst();
    return parts;
}

// Either sign is enough. The property contains a quote character, which registryValue strips from
// device strings, so in text built here it comes from the product range test alone. The second
// sign is a heading whose product name ends in "iPhone", in whatever case, right before the "@".
bool showsIOSDevice(const QString &chunk)
{
    return chunk.contains(QLatin1String("SupportsIPhoneOS\" = Yes"))
        || chunk.toLower().contains(QLatin1String("iphone@"));
}

// The second key is tried when the first is absent or has an empty value. appendDeviceChunk writes
// only the first key of the pairs used here; the second serves registry text that names the
// property the other way.
QString firstValue(const QString &chunk, const char *first, const char *second)
{
    const QString value = PLMDeviceQuotedValueForKeyInText(chunk, QLatin1String(first));
    return value.isEmpty() ? PLMDeviceQuotedValueForKeyInText(chunk, QLatin1String(second)) : value;
}

// Matches substrings and respects case, so callers pass lower-case text and lower-case words. A
// word also matches inside a longer one.
bool containsAny(const QString &a, const QString &b, const QStringList &words)
{
    return std::any_of(words.begin(), words.end(),
                       [&](const QString &word) { return a.contains(word) || b.contains(word); });
}

// Apple's iOS devices answer in this product range (the range the USB
// multiplexer itself watches).
bool isIOSProduct(const QString &vendorId, const QString &productId)
{
    // The ids are hexadecimal text without a prefix: "12a8" reads as 0x12a8 and is in range,
    // "1281" is below it. An empty or malformed product id leaves ok false and is refused,
    // whatever number toInt returned.
    bool ok = false;
    const int product = productId.toInt(&ok, 16);
    return vendorId.compare(QLatin1String("05ac"), Qt::CaseInsensitive) == 0 && ok && product >= 0x1290
        && product <= 0x12af;
}

// Writes one device as one chunk. The key spellings and the heading's form are a contract with the
// parsers below, so a change here has to be made there too.
void appendDeviceChunk(QString &text, const QString &folder, const QString &entry)
{
    const QString vendorId = readAttribute(folder, QStringLiteral("idVendor"));
    const QString productId = readAttribute(folder, QStringLiteral("idProduct"));
    // Cleaned here already because the name also goes into the heading, which does not pass
    // through the property helper. The helper cleans it a second time, which changes nothing.
    const QString product = registryValue(readAttribute(folder, QStringLiteral("product")));
    // Both values are filled in by one arg call, so a "%2" inside a product name stays plain text
    // and is not taken for the next placeholder. Product "iPhone" in folder "1-2" gives "+-o
    // iPhone@1-2", the form showsIOSDevice looks for.
    text += QStringLiteral("+-o %1@%2  <class IOUSBHostDevice>\n  {\n").arg(product, entry);
    // An attribute with no value is left out altogether, so the parsers see a missing key and go
    // on to their fallbacks.
    auto property = [&text](const char *key, const QString &value) {
        const QString clean = registryValue(value);
        if (!clean.isEmpty())
            text += QStringLiteral("    \"%1\" = \"%2\"\n").arg(QLatin1String(key), clean);
    };
    property("USB Product Name", product);
    property("USB Vendor Name", readAttribute(folder, QStringLiteral("manufacturer")));
    property("kUSBSerialNumberString", readAttribute(folder, QStringLiteral("serial")));
    property("idVendor", vendorId);
    property("idProduct", productId);
    // Written directly because Yes stands without quotes, unlike the values the property helper
    // writes.
    if (isIOSProduct(vendorId, productId))
        text += QStringLiteral("    \"SupportsIPhoneOS\" = Yes\n");
    // Media players name an interface "MTP"; class 6 is still image capture
    // (PTP), which cameras speak.
    const QStringList interfaces
        = QDir(folder).entryList({entry + QStringLiteral(":*")}, QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    // Interface folders lie inside the device's folder and repeat its name, as "1-2:1.0" does
    // under "1-2". Several interfaces repeat the same key in one chunk: a lookup by key finds only
    // the first, but the word search in the media parser covers the whole chunk and sees them all.
    for (const QString &interface : interfaces) {
        const QString path = folder + QLatin1Char('/') + interface;
        property("Interface Name", readAttribute(path, QStringLiteral("interface")));
        // The class is compared as two-digit text, so "6" would not match. The label written for
        // it contains "PTP", which the camera word list finds once the chunk is in lower case.
        if (readAttribute(path, QStringLiteral("bInterfaceClass")) == QLatin1String("06"))
            property("Interface Class", QStringLiteral("Still Image (PTP)"));
    }
    text += QStringLiteral("  }\n");
}

} // namespace

QString PLMDeviceUSBRegistryText(const QString &usbDevicesRoot)
{
    QString text;
    // Sorting by name fixes the order of the chunks, and with it the order of the descriptors and
    // the numbers given to devices without a serial.
    const QStringList entries
        = QDir(usbDevicesRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
    for (const QString &entry : entries) {
        const QString folder = usbDevicesRoot + QLatin1Char('/') + entry;
        // Interfaces ("1-2:1.0") have no vendor of their own.
        if (entry.contains(QLatin1Char(':')) || readAttribute(folder, QStringLiteral("idVendor")).isEmpty())
            continue;
        appendDeviceChunk(text, folder, entry);
    }
    return text;
}

QString PLMDeviceQuotedValueForKeyInText(const QString &text, const QString &key)
{
    // The opening quote is part of the pattern, so the key must match from its start: "Product
    // Name" is not found inside "USB Product Name". The first occurrence in the text wins.
    const QString pattern = QLatin1Char('"') + key + QStringLiteral("\" = \"");
    const qsizetype start = text.indexOf(pattern);
    if (start < 0)
        return {};
    const qsizetype valueStart = start + pattern.size();
    // A value that is never closed counts as absent, so a cut-off text gives "" and not the rest
    // of the chunk.
    const qsizetype end = text.indexOf(QLatin1Char('"'), valueStart);
    if (end < 0)
        return {};
    return text.mid(valueStart, end - valueStart);
}

QString PLMDeviceUDIDFromUSBSerial(const QString &serial)
{
    const QString trimmed = serial.trimmed();
    // "ABCDEFGHIJKLMNOPQRSTUVWX" becomes "ABCDEFGH-IJKLMNOPQRSTUVWX". The result has 25
    // characters, so passing it through again changes nothing.
    if (trimmed.size() == 24 && !trimmed.contains(QLatin1Char('-')))
        return trimmed.left(8) + QLatin1Char('-') + trimmed.mid(8);
    return trimmed;
}

QString PLMDeviceSafeHostComponent(const QString &text)
{
    QString safe;
    safe.reserve(text.size());
    // The loop goes by UTF-16 unit, so a character outside the basic plane becomes two hyphens.
    // Different texts can end up equal: "A_1" and "A 1" both give "A-1".
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool keep = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-';
        safe += keep ? c : QLatin1Char('-');
    }
    // The UUID is new on each call, so such a component cannot be found again later. Both parsers
    // here pass text that is not empty and do not reach this case.
    return safe.isEmpty() ? QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() : safe;
}

QString PLMDeviceDisplayStringFromUSBChunk(const QString &chunk)
{
    QStringList values;
    for (const char *key : {"USB Product Name", "kUSBProductString", "USB Vendor Name", "kUSBVendorString",
                            "Product Name", "Manufacturer"}) {
        const QString value = PLMDeviceQuotedValueForKeyInText(chunk, QLatin1String(key));
        // A value already collected under another key is not repeated: product "X1" and maker "X1"
        // give "X1", not "X1 X1".
        if (!value.isEmpty() && !values.contains(value))
            values << value;
    }
    return values.join(QLatin1Char(' '));
}

QList<PLMDeviceDescriptor> PLMDeviceIPhoneDescriptorsFromUSBRegistryOutput(const QString &output)
{
    QList<PLMDeviceDescriptor> result;
    for (const QString &chunk : chunks(output)) {
        if (!showsIOSDevice(chunk))
            continue;
        // A device without a serial is skipped below, since the serial supplies both the
        // identifier and the argument used to connect.
        const QString udid
            = PLMDeviceUDIDFromUSBSerial(firstValue(chunk, "kUSBSerialNumberString", "USB Serial Number"));
        if (udid.isEmpty())
            continue;
        // Device names kept by other programs' device lists have no
        // counterpart here: the product name stands in.
        const QString product = firstValue(chunk, "USB Product Name", "kUSBProductString");
        // The identifier carries the host-safe form of the UDID, while the argument keeps the UDID
        // itself, because the connection is opened with the argument.
        result << PLMDeviceDescriptor{QStringLiteral("ios-") + PLMDeviceSafeHostComponent(udid), QStringLiteral("ios"),
                                      product.isEmpty() ? QStringLiteral("iPhone") : product,
                                      QStringLiteral("iOS device detected over USB"), udid};
    }
    return result;
}

QList<PLMDeviceDescriptor> PLMDevicePortableMediaDescriptorsFromUSBRegistryOutput(const QString &output)
{
    static const QStringList mtpWords
        = {QStringLiteral("mtp"),      QStringLiteral("android"),  QStringLiteral("samsung"), QStringLiteral("pixel"),
           QStringLiteral("oneplus"),  QStringLiteral("xiaomi"),   QStringLiteral("huawei"),  QStringLiteral("oppo"),
           QStringLiteral("vivo"),     QStringLiteral("motorola"), QStringLiteral("kindle"),  QStringLiteral("kobo"),
           QStringLiteral("e-reader"), QStringLiteral("ereader")};
    static const QStringList cameraWords
        = {QStringLiteral("ptp"),   QStringLiteral("camera"), QStringLiteral("gopro"),    QStringLiteral("canon"),
           QStringLiteral("nikon"), QStringLiteral("sony"),   QStringLiteral("fujifilm"), QStringLiteral("olympus")};
    QList<PLMDeviceDescriptor> result;
    // Counts only devices without a serial, within one call. Two alike from vendor V with product
    // P get "V-P-0" and "V-P-1" and so keep separate identifiers; the numbers follow the order of
    // the chunks and may change from one detection to the next.
    quint64 counter = 0;
    for (const QString &chunk : chunks(output)) {
        if (showsIOSDevice(chunk))
            continue;
        // The lowered copy is for the word search alone. Keys are matched with their case, so the
        // lookups below read the original chunk.
        const QString lower = chunk.toLower();
        const QString display = PLMDeviceDisplayStringFromUSBChunk(chunk).toLower();
        QString kind;
        // The player words are tried first, so a phone whose maker also stands in the camera list
        // is "mtp" as soon as its chunk names an MTP interface.
        if (containsAny(lower, display, mtpWords))
            kind = QStringLiteral("mtp");
        else if (containsAny(lower, display, cameraWords))
            kind = QStringLiteral("camera");
        else
            continue;
        const bool mtp = kind == QLatin1String("mtp");
        const QString vendor = firstValue(chunk, "USB Vendor Name", "kUSBVendorString");
        const QString product = firstValue(chunk, "USB Product Name", "kUSBProductString");
        QString argument = firstValue(chunk, "kUSBSerialNumberString", "USB Serial Number");
        if (argument.isEmpty()) {
            argument
                = QStringLiteral("%1-%2-%3")
                      .arg(vendor.isEmpty() ? kind : vendor, product.isEmpty() ? QStringLiteral("device") : product)
                      .arg(counter++);
        }
        result << PLMDeviceDescriptor{
            kind + QLatin1Char('-') + PLMDeviceSafeHostComponent(argument), kind,
            product.isEmpty() ? (mtp ? QStringLiteral("Android / MTP Device") : QStringLiteral("Camera")) : product,
            mtp ? QStringLiteral("Android / MTP device") : QStringLiteral("Camera / PTP device"), argument};
    }
    return result;
}

QList<PLMDeviceDescriptor> PLMDetectDevices(const PLMDeviceSystemRoots &roots)
{
    const QString output = PLMDeviceUSBRegistryText(roots.usbDevices);
    QList<PLMDeviceDescriptor> result;
    if (output.isEmpty())
        return result;
    QSet<QString> taken;
    // showsIOSDevice sends a chunk to one parser or the other, so no device appears in both lists.
    const QList<PLMDeviceDescriptor> found = PLMDeviceIPhoneDescriptorsFromUSBRegistryOutput(output)
        + PLMDevicePortableMediaDescriptorsFromUSBRegistryOutput(output);
    for (const PLMDeviceDescriptor &descriptor : found) {
        // Identifiers begin with their kind, so a clash is between two devices of the same kind,
        // such as two with equal serials or with serials that become equal as host text.
        if (!taken.contains(descriptor.identifier)) {
            taken.insert(descriptor.identifier);
            result << descriptor;
        }
    }
    return result;
}

namespace {

// A disk the user plugs in: marked removable, reached through USB, or a card
// in an SD slot (which the kernel does not mark removable).
bool isRemovableDisk(const QString &folder)
{
    if (readAttribute(folder, QStringLiteral("removable")) == QLatin1String("1"))
        return true;
    // The entry under the block folder is a link, and its resolved path names the buses on the
    // way, such as "/usb1/". This catches USB hard disks, which report 0 in "removable".
    const QString real = QFileInfo(folder).canonicalFilePath();
    if (real.contains(QLatin1String("/usb")))
        return true;
    // Built-in eMMC storage has the same name prefix but reports the type "MMC", so the type
    // decides.
    return QFileInfo(folder).fileName().startsWith(QLatin1String("mmcblk"))
        && readAttribute(folder + QStringLiteral("/device"), QStringLiteral("type")) == QLatin1String("SD");
}

// The disk itself (a stick formatted without a partition table) and its
// partitions, each with its device number.
QList<QPair<QString, QString>> blockNodes(const QString &diskFolder, const QString &diskName)
{
    QList<QPair<QString, QString>> nodes;
    nodes.append({diskName, readAttribute(diskFolder, QStringLiteral("dev"))});
    const QStringList children
        = QDir(diskFolder).entryList({diskName + QLatin1Char('*')}, QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &child : children) {
        const QString folder = diskFolder + QLatin1Char('/') + child;
        // The name pattern alone could let in other subfolders; the "partition" file is what marks
        // a partition.
        if (QFileInfo::exists(folder + QStringLiteral("/partition")))
            nodes.append({child, readAttribute(folder, QStringLiteral("dev"))});
    }
    return nodes;
}

std::optional<PLMRemovableVolume> volumeForNode(const QString &name, const QString &deviceNumber,
                                                const QList<PLMMountSnapshotEntry> &mounts)
{
    // Without a number there is nothing to look up, so the node gives no volume.
    if (deviceNumber.isEmpty())
        return std::nullopt;
    // The whole file system first (not a bind mount of one of its folders),
    // then the shortest mount point.
    const PLMMountSnapshotEntry *best = nullptr;
    for (const PLMMountSnapshotEntry &mount : mounts) {
        // Device numbers are compared as text, such as "8:17". A mount at "/" is passed over, so a
        // system started from a USB stick does not list its own root as a removable volume.
        if (mount.device != deviceNumber || !mount.isBrowsable || mount.path == QLatin1String("/"))
            continue;
        // Tuples compare from the left and false sorts before true. A whole file system at
        // "/media/stick" ranks (false, 12) and beats a folder of it bound at "/srv" with (true,
        // 4), though that path is shorter. The path itself settles equal lengths, so the choice
        // does not depend on table order.
        auto rank = [](const PLMMountSnapshotEntry &m) {
            return std::make_tuple(m.root != QLatin1String("/"), m.path.size(), m.path);
        };
        if (!best || rank(mount) < rank(*best))
            best = &mount;
    }
    if (!best)
        return std::nullopt;
    // A path without a last component, such as one ending in a slash, is used whole as the name.
    const QString last = QFileInfo(best->path).fileName();
    return PLMRemovableVolume{last.isEmpty() ? best->path : last, best->path, name};
}

} // namespace

QList<PLMRemovableVolume> PLMDetectRemovableVolumes(const PLMDeviceSystemRoots &roots)
{
    QList<PLMRemovableVolume> volumes;
    QFile mountInfo(roots.mountInfo);
    // Without the mount table no mount point can be known, so the result is empty.
    if (!mountInfo.open(QIODevice::ReadOnly))
        return volumes;
    // The table is read once, before the disks are walked, so all nodes are matched against the
    // same state.
    const QList<PLMMountSnapshotEntry> mounts = PLMParseMountInfo(mountInfo.read(kMountInfoLimit));
    const QStringList disks
        = QDir(roots.blockDevices).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
    for (const QString &disk : disks) {
        // A missing or unreadable "size" also reads as 0 further down, so such a disk is skipped
        // like an empty reader.
        const QString folder = roots.blockDevices + QLatin1Char('/') + disk;
        if (!isRemovableDisk(folder))
            continue;
        // A reader without a medium reports no sectors.
        if (readAttribute(folder, QStringLiteral("size")).toULongLong() == 0)
            continue;
        // One disk can give several volumes, one for each mounted partition; a node without a
        // suitable mount adds nothing.
        for (const auto &[name, deviceNumber] : blockNodes(folder, disk)) {
            if (auto volume = volumeForNode(name, deviceNumber, mounts))
                volumes << *volume;
        }
    }
    std::sort(volumes.begin(), volumes.end(), [](const PLMRemovableVolume &a, const PLMRemovableVolume &b) {
        return PLMLocalizedStandardLessThan(a.mountPath, b.mountPath);
    });
    return volumes;
}
