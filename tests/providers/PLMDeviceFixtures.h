// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMTreeRemoval.h"
#include "providers/PLMDeviceDetection.h"
#include "tests/support/PLMTestTree.h"

#include <QDir>
#include <QStringList>

// Fake kernel tables in a test tree: "usb/" stands for /sys/bus/usb/devices,
// "block/" for /sys/block (links into "devices/", as the kernel makes them)
// and "mountinfo" for /proc/self/mountinfo.
class PLMDeviceFixture
{
public:
    // One fake USB device. A null text leaves its attribute file out, as for a device that does
    // not report the value, while an empty text that is not null writes a file holding just a line
    // break.
    struct USBDevice {
        QString entry; // "1-2"
        QString vendorId;
        QString productId;
        QString product;
        QString manufacturer;
        QString serial;
        QStringList interfaceNames;   // one interface each, "1-2:1.N"
        QStringList interfaceClasses; // the same count, "06", "ff", …
    };

    struct Partition {
        QString name; // "sdb1"
        // Major and minor number as in mountinfo, such as "8:17". It ties the partition to its
        // line in setMounts().
        QString deviceNumber;
    };
    struct Disk {
        QString name; // "sdb"
        QString deviceNumber;
        // Not written to any attribute: it only picks the path the disk's link leads to, and the
        // bus shows in that path.
        bool usb = true;
        // Independent of `usb`: "0" together with `usb` makes a stick that reports itself as
        // fixed.
        QString removable = QStringLiteral("1");
        QString size = QStringLiteral("7821312");
        QList<Partition> partitions;
    };

    // Starts with empty tables rather than missing ones. The roots name fixed paths, so later
    // calls to add(), setMounts() and the unplug methods change what the next detection sees
    // without new roots.
    PLMDeviceFixture()
    {
        tree.folder(QStringLiteral("usb")).folder(QStringLiteral("block"));
        tree.file(QStringLiteral("mountinfo"), QByteArray());
        roots.usbDevices = tree.path(QStringLiteral("usb"));
        roots.blockDevices = tree.path(QStringLiteral("block"));
        roots.mountInfo = tree.path(QStringLiteral("mountinfo"));
    }

    // Interfaces get folders inside the device's own, numbered from 0: entry "1-2" with one name
    // gives usb/1-2/1-2:1.0/interface. Returns the fixture so that calls can be chained.
    PLMDeviceFixture &add(const USBDevice &device)
    {
        const QString base = QStringLiteral("usb/") + device.entry + QLatin1Char('/');
        attribute(base + QStringLiteral("idVendor"), device.vendorId);
        attribute(base + QStringLiteral("idProduct"), device.productId);
        attribute(base + QStringLiteral("product"), device.product);
        attribute(base + QStringLiteral("manufacturer"), device.manufacturer);
        attribute(base + QStringLiteral("serial"), device.serial);
        // The names set the number of interfaces. value() gives a null text past the end of a
        // shorter class list, so that file is left out and nothing is read out of range.
        for (qsizetype i = 0; i < device.interfaceNames.size(); ++i) {
            const QString interface = base + device.entry + QStringLiteral(":1.%1/").arg(i);
            attribute(interface + QStringLiteral("interface"), device.interfaceNames[i]);
            attribute(interface + QStringLiteral("bInterfaceClass"), device.interfaceClasses.value(i));
        }
        return *this;
    }

    void unplugUSB(const QString &entry)
    {
        (void)PLMRemoveTree(QFile::encodeName(tree.path(QStringLiteral("usb/") + entry)));
    }

    // The files go below devices/, and block/ gets only a link to them, so a reader has to follow
    // the link to learn the bus.
    PLMDeviceFixture &add(const Disk &disk)
    {
        const QString bus = disk.usb ? QStringLiteral("usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0")
                                     : QStringLiteral("ata1/host0/target0:0:0/0:0:0:0");
        const QString real = QStringLiteral("devices/pci0000:00/0000:00:14.0/") + bus + QStringLiteral("/block/")
            + disk.name + QLatin1Char('/');
        attribute(real + QStringLiteral("dev"), disk.deviceNumber);
        attribute(real + QStringLiteral("removable"), disk.removable);
        attribute(real + QStringLiteral("size"), disk.size);
        // Partitions are folders inside the disk's folder. Their "partition" file holds 1 whatever
        // the partition's number is, so tests can rely on its presence but not on its value.
        for (const Partition &partition : disk.partitions) {
            attribute(real + partition.name + QStringLiteral("/dev"), partition.deviceNumber);
            attribute(real + partition.name + QStringLiteral("/partition"), QStringLiteral("1"));
        }
        tree.link(QStringLiteral("block/") + disk.name, tree.path(real));
        return *this;
    }

    // Takes away the link alone. The files below devices/ stay, and so does a mount line until
    // setMounts() is called again.
    void unplugDisk(const QString &name) { QFile::remove(tree.path(QStringLiteral("block/") + name)); }

    // One mountinfo line per mount: device number, file system root, mount
    // point.
    void setMounts(const QList<QStringList> &mounts)
    {
        QByteArray text;
        // Mount ids only have to differ: the first line gets 20, the next 21.
        int id = 20;
        for (const QStringList &mount : mounts) {
            // Fields are separated by spaces, so one inside a path has to be escaped: "/media/u/MY
            // STICK" is written as "/media/u/MY\040STICK".
            QString point = mount[2];
            point.replace(QLatin1Char(' '), QStringLiteral("\\040"));
            text += QStringLiteral("%1 1 %2 %3 %4 rw,nosuid shared:1 - vfat /dev/x rw\n")
                        .arg(id++)
                        .arg(mount[0], mount[1], point)
                        .toUtf8();
        }
        // Replaces the whole table, so a mount that is not passed in again is gone.
        tree.file(QStringLiteral("mountinfo"), text);
    }

    PLMTestTree tree;
    PLMDeviceSystemRoots roots;

private:
    void attribute(const QString &path, const QString &value)
    {
        if (!value.isNull())
            tree.file(path, value.toUtf8() + '\n');
    }
};

// A phone with a single interface of class 06. The same serial at another entry is the same phone
// on another port; a different serial makes a second phone.
inline PLMDeviceFixture::USBDevice PLMFixtureIPhone(const QString &entry = QStringLiteral("1-1"),
                                                    const QString &serial = QStringLiteral("00008030001A2B3C4D5E6F70"))
{
    return {
        entry,  QStringLiteral("05ac"),  QStringLiteral("12a8"), QStringLiteral("iPhone"), QStringLiteral("Apple Inc."),
        serial, {QStringLiteral("PTP")}, {QStringLiteral("06")}};
}
