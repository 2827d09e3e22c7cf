// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>

// Attached devices, read from the kernel's sysfs and mount table alone: no
// device is opened and nothing here waits on one (USB string descriptors are
// cached by the kernel when the device is enumerated), so detection is cheap
// and may run on any thread.
//
// USB devices of interest (iOS devices, Android/MTP players, cameras): the
// kernel's USB device folders are turned into registry-style text, one
// "+-o " chunk per device with its quoted properties, and two parsers read
// that text. Values from the device are cleaned of quotes, line breaks and
// chunk markers first, so that a device cannot forge a property or a chunk.
//
// Removable volumes (USB sticks and disks, card readers, SD slots) are plain
// local folders: the mounted partitions of removable block devices, found by
// device number in the mount table. A reader without a medium and a partition
// that is not mounted give no volume.

struct PLMDeviceDescriptor {
    QString identifier; // the location host: kind, "-", host-safe argument
    QString kind;       // "ios", "mtp" or "camera"
    QString name;
    QString detail;   // shown as the device row's kind
    QString argument; // the UDID for "ios", else the USB serial or a made-up text

    bool operator==(const PLMDeviceDescriptor &) const = default;
};

struct PLMRemovableVolume {
    QString name;      // the mount point's last component
    QString mountPath; // where its files are
    QString device;    // the block device's name ("sdb1")

    bool operator==(const PLMRemovableVolume &) const = default;
};

// Where the kernel's tables are read; tests point them at fixture folders.
struct PLMDeviceSystemRoots {
    QString usbDevices = QStringLiteral("/sys/bus/usb/devices");
    QString blockDevices = QStringLiteral("/sys/block");
    QString mountInfo = QStringLiteral("/proc/self/mountinfo");
};

// The registry-style text of the USB devices under `usbDevicesRoot`, in
// folder-name order.
QString PLMDeviceUSBRegistryText(const QString &usbDevicesRoot);

QList<PLMDeviceDescriptor> PLMDeviceIPhoneDescriptorsFromUSBRegistryOutput(const QString &output);
QList<PLMDeviceDescriptor> PLMDevicePortableMediaDescriptorsFromUSBRegistryOutput(const QString &output);
// A 24-character serial without "-" gets one after its eighth character;
// blanks trimmed; "" for an empty serial.
QString PLMDeviceUDIDFromUSBSerial(const QString &serial);
// The text between `"key" = "` and the next quote; "" when absent or empty.
QString PLMDeviceQuotedValueForKeyInText(const QString &text, const QString &key);
// ASCII letters, digits and "-" kept, anything else "-"; "" becomes a new UUID.
QString PLMDeviceSafeHostComponent(const QString &text);
QString PLMDeviceDisplayStringFromUSBChunk(const QString &chunk);

// Both parsers over one reading: iOS devices first, then the others, the
// first descriptor of an identifier winning.
QList<PLMDeviceDescriptor> PLMDetectDevices(const PLMDeviceSystemRoots &roots);

// The mounted removable volumes, by mount point in name order.
QList<PLMRemovableVolume> PLMDetectRemovableVolumes(const PLMDeviceSystemRoots &roots);
