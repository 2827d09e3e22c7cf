// SPDX-License-Identifier: GPL-3.0-or-later
#include "providers/PLMDeviceDetection.h"
#include "providers/PLMDeviceMonitor.h"
#include "tests/providers/PLMDeviceFixtures.h"
#include "tests/support/PLMTestWait.h"

#include <atomic>
#include <thread>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// Checks device detection from the text parsers up to the change monitor. The helpers here write
// registry text, which the parser cases hand straight to the two descriptor functions. The USB and
// volume tests lay out fake kernel folders with PLMDeviceFixture instead, detect, change the
// folders and detect again, so what they expect later depends on the steps before. The monitor
// tests give raw kernel event text to the filter and then drive a PLMDeviceMonitor through a pipe.
QString chunk(const QString &properties, const QString &header = QStringLiteral("Device@1"))
{
    return QStringLiteral("+-o %1  <class IOUSBHostDevice>\n  {\n%2  }\n").arg(header, properties);
}

// Both texts go into one arg() call, which fills them in a single pass, so a "%2" inside `key`
// would not be taken for a placeholder. Quotes are not escaped.
QString property(const QString &key, const QString &value)
{
    return QStringLiteral("    \"%1\" = \"%2\"\n").arg(key, value);
}

// Keeps the order and any repeats, so comparing the result also checks the sequence of the rows
// and that no device is listed twice.
QStringList identifiers(const QList<PLMDeviceDescriptor> &descriptors)
{
    QStringList result;
    for (const PLMDeviceDescriptor &descriptor : descriptors)
        result << descriptor.identifier;
    return result;
}

} // namespace

TEST(PLMDeviceDetectionTest, ParsersFollowTheRegistryRules)
{
    // The blank and the line break around the serial are dropped, and the 24 characters left get a
    // hyphen after the eighth. A serial of 40 characters comes back unchanged, and one of blanks
    // alone gives an empty text.
    EXPECT_EQ(PLMDeviceUDIDFromUSBSerial(QStringLiteral(" 00008030001A2B3C4D5E6F70\n")),
              QStringLiteral("00008030-001A2B3C4D5E6F70"));
    const QString forty(40, QLatin1Char('a'));
    EXPECT_EQ(PLMDeviceUDIDFromUSBSerial(forty), forty);
    EXPECT_EQ(PLMDeviceUDIDFromUSBSerial(QStringLiteral("  ")), QString());
    // The space, the slash and the non-ASCII letter each become one hyphen, which is why the
    // result ends in two. An empty text still gives 36 characters, so a device is not left with an
    // empty host.
    EXPECT_EQ(PLMDeviceSafeHostComponent(QStringLiteral("ABC 123/ä")), QStringLiteral("ABC-123--"));
    EXPECT_EQ(PLMDeviceSafeHostComponent(QString()).size(), 36);

    // The three lists run in parallel, one entry for each expected descriptor. Identifiers are
    // made fit for a URL host while arguments keep their spaces: serial "ABC 123" gives
    // camera-ABC-123 and the argument ABC 123. Without a serial, vendor, product and a count from
    // 0 take its place, so two equal cameras end in -0 and -1.
    struct Case {
        const char *what;
        QString output;
        QStringList identifiers;
        QStringList arguments;
        QStringList kinds;
    } cases[] = {
        {"iPhone by property, 24-digit serial",
         chunk(property("kUSBSerialNumberString", "00008030001A2B3C4D5E6F70") + "    \"SupportsIPhoneOS\" = Yes\n"),
         {"ios-00008030-001A2B3C4D5E6F70"},
         {"00008030-001A2B3C4D5E6F70"},
         {"ios"}},
        {"iPhone by header, samsung in the text never makes it MTP",
         chunk(property("USB Serial Number", "abc") + property("USB Vendor Name", "samsung"), "iPhone@14200000"),
         {"ios-abc"},
         {"abc"},
         {"ios"}},
        {"camera keeps its serial as argument",
         chunk(property("USB Product Name", "HERO") + property("kUSBSerialNumberString", "ABC 123")
               + property("USB Vendor Name", "GoPro")),
         {"camera-ABC-123"},
         {"ABC 123"},
         {"camera"}},
        {"cameras without serials are counted",
         chunk(property("USB Vendor Name", "Canon") + property("USB Product Name", "EOS R"))
             + chunk(property("USB Vendor Name", "Canon") + property("USB Product Name", "EOS R")),
         {"camera-Canon-EOS-R-0", "camera-Canon-EOS-R-1"},
         {"Canon-EOS R-0", "Canon-EOS R-1"},
         {"camera", "camera"}},
        {"MTP words win over camera words",
         chunk(property("USB Vendor Name", "samsung") + property("USB Product Name", "camera phone")),
         {"mtp-samsung-camera-phone-0"},
         {"samsung-camera phone-0"},
         {"mtp"}},
        {"any object with a word counts: a Sony keyboard",
         chunk(property("USB Vendor Name", "Sony") + property("USB Product Name", "Keyboard")),
         {"camera-Sony-Keyboard-0"},
         {"Sony-Keyboard-0"},
         {"camera"}},
        {"nothing of interest", chunk(property("USB Product Name", "Mouse")), {}, {}, {}},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.what);
        // Both parsers read the same text and the phone rows come first. A device claimed by both
        // would give two rows and fail the comparison, which is what the case with a phone header
        // and an MTP vendor word relies on.
        const QList<PLMDeviceDescriptor> found = PLMDeviceIPhoneDescriptorsFromUSBRegistryOutput(test.output)
            + PLMDevicePortableMediaDescriptorsFromUSBRegistryOutput(test.output);
        EXPECT_EQ(identifiers(found), test.identifiers);
        QStringList arguments, kinds;
        for (const PLMDeviceDescriptor &descriptor : found) {
            arguments << descriptor.argument;
            kinds << descriptor.kind;
        }
        EXPECT_EQ(arguments, test.arguments);
        EXPECT_EQ(kinds, test.kinds);
    }
}

// Six USB entries go in and three rows are expected: the two phones share a serial and count once,
// and neither the receiver nor the device with the forged strings gives a row.
TEST(PLMDeviceDetectionTest, USBDevicesFromSysfs)
{
    PLMDeviceFixture fixture;
    fixture.add(PLMFixtureIPhone(QStringLiteral("1-1")))
        .add({QStringLiteral("1-2"),
              QStringLiteral("18d1"),
              QStringLiteral("4ee1"),
              QStringLiteral("Pixel 7"),
              QStringLiteral("Google"),
              QStringLiteral("2A111FDH"),
              {QStringLiteral("MTP")},
              {QStringLiteral("ff")}})
        .add({QStringLiteral("1-3"),
              QStringLiteral("04a9"),
              QStringLiteral("32d2"),
              QString(),
              QStringLiteral("Generic"),
              QString(),
              {QString()},
              {QStringLiteral("06")}})
        .add({QStringLiteral("1-4"),
              QStringLiteral("046d"),
              QStringLiteral("c52b"),
              QStringLiteral("USB Receiver"),
              QStringLiteral("Logitech"),
              QString(),
              {QString()},
              {QStringLiteral("03")}})
        // The same phone seen twice gives one row.
        .add(PLMFixtureIPhone(QStringLiteral("1-5")))
        // A device cannot forge a property or a chunk with its strings.
        .add({QStringLiteral("1-6"),
              QStringLiteral("1234"),
              QStringLiteral("0001"),
              QStringLiteral("x\" = \"y\n\"SupportsIPhoneOS\" = Yes\n+-o Dev@1"),
              QStringLiteral("Acme"),
              QStringLiteral("S1"),
              {QString()},
              {QStringLiteral("03")}});
    // Detection reads the tables named by `fixture.roots`, so hardware attached to the machine
    // does not change the result.
    const QList<PLMDeviceDescriptor> devices = PLMDetectDevices(fixture.roots);
    // The last row comes from 1-3, which has neither product nor serial. Its identifier is built
    // from the manufacturer, the word "device" in place of the product, and the count 0.
    EXPECT_EQ(identifiers(devices),
              QStringList({"ios-00008030-001A2B3C4D5E6F70", "mtp-2A111FDH", "camera-Generic-device-0"}));
    // Stops the test on a wrong count, so that the indexes below stay in range.
    ASSERT_EQ(devices.size(), 3);
    EXPECT_EQ(devices[0].name, QStringLiteral("iPhone"));
    EXPECT_EQ(devices[0].detail, QStringLiteral("iOS device detected over USB"));
    EXPECT_EQ(devices[1].name, QStringLiteral("Pixel 7"));
    EXPECT_EQ(devices[1].detail, QStringLiteral("Android / MTP device"));
    EXPECT_EQ(devices[2].name, QStringLiteral("Camera"));
    EXPECT_EQ(devices[2].detail, QStringLiteral("Camera / PTP device"));

    // Both entries have to go: with 1-1 alone removed, 1-5 would still give the row for the same
    // serial.
    fixture.unplugUSB(QStringLiteral("1-1"));
    fixture.unplugUSB(QStringLiteral("1-5"));
    EXPECT_EQ(identifiers(PLMDetectDevices(fixture.roots)), QStringList({"mtp-2A111FDH", "camera-Generic-device-0"}));
    // A missing USB folder means that no devices are found; it is not an error.
    EXPECT_TRUE(PLMDetectDevices(PLMDeviceSystemRoots{QStringLiteral("/nonexistent")}).isEmpty());
}

TEST(PLMDeviceDetectionTest, RemovableVolumesFromBlockDevicesAndMounts)
{
    PLMDeviceFixture fixture;
    using Disk = PLMDeviceFixture::Disk;
    // A stick marked fixed but on USB, an internal disk, a card reader with no
    // medium, and a removable disk whose partition is not mounted.
    fixture
        .add(Disk{QStringLiteral("sdb"),
                  QStringLiteral("8:16"),
                  true,
                  QStringLiteral("0"),
                  QStringLiteral("7821312"),
                  {{QStringLiteral("sdb1"), QStringLiteral("8:17")}}})
        .add(Disk{QStringLiteral("sda"),
                  QStringLiteral("8:0"),
                  false,
                  QStringLiteral("0"),
                  QStringLiteral("500000000"),
                  {{QStringLiteral("sda1"), QStringLiteral("8:1")}, {QStringLiteral("sda2"), QStringLiteral("8:2")}}})
        .add(Disk{QStringLiteral("sdc"), QStringLiteral("8:32"), true, QStringLiteral("1"), QStringLiteral("0"), {}})
        .add(Disk{QStringLiteral("sdd"),
                  QStringLiteral("8:48"),
                  false,
                  QStringLiteral("1"),
                  QStringLiteral("100"),
                  {{QStringLiteral("sdd1"), QStringLiteral("8:49")}}});
    // Device numbers tie these lines to the disks. 8:1 and 8:2 lie on the internal disk. 8:17 is
    // mounted twice, and the first line shows only the subfolder /photos, so the second, whose
    // root is "/", has to be chosen. 8:32 is the reader whose size is 0 and gives no volume in
    // spite of its line. 8:49 has no line, so sdd is left out.
    fixture.setMounts({{"8:1", "/", "/"},
                       {"8:2", "/", "/home"},
                       {"8:17", "/photos", "/home/u/bound"},
                       {"8:17", "/", "/media/u/MY STICK"},
                       {"8:32", "/", "/media/u/ghost"}});
    const QList<PLMRemovableVolume> volumes = PLMDetectRemovableVolumes(fixture.roots);
    ASSERT_EQ(volumes.size(), 1);
    // The name is the last part of the mount point. Its space is written to the table as \040, so
    // this also checks that the escape is turned back.
    EXPECT_EQ(volumes[0], (PLMRemovableVolume{"MY STICK", "/media/u/MY STICK", "sdb1"}));

    // A stick without a partition table is mounted as the whole disk.
    fixture.add(
        Disk{QStringLiteral("sde"), QStringLiteral("8:64"), true, QStringLiteral("1"), QStringLiteral("64"), {}});
    // The table is replaced as a whole, so the first stick's line has to be repeated for it to
    // stay mounted.
    fixture.setMounts({{"8:17", "/", "/media/u/MY STICK"}, {"8:64", "/", "/run/media/u/FLOPPY"}});
    EXPECT_EQ(PLMDetectRemovableVolumes(fixture.roots).size(), 2);

    fixture.unplugDisk(QStringLiteral("sdb"));
    fixture.setMounts({{"8:64", "/", "/run/media/u/FLOPPY"}});
    const QList<PLMRemovableVolume> after = PLMDetectRemovableVolumes(fixture.roots);
    ASSERT_EQ(after.size(), 1);
    EXPECT_EQ(after[0].name, QStringLiteral("FLOPPY"));
}

TEST(PLMDeviceMonitorTest, KernelEventsOfUSBAndBlockDevicesCount)
{
    using namespace std::string_view_literals;
    // The sv suffix keeps the NUL bytes that separate the fields. As a plain C string the text
    // would end at the first one and lose its SUBSYSTEM field.
    EXPECT_TRUE(PLMUeventConcernsDevices("add@/devices/pci/usb1/1-2\0ACTION=add\0SUBSYSTEM=usb\0"sv));
    EXPECT_TRUE(PLMUeventConcernsDevices("remove@/devices/x/block/sdb/sdb1\0ACTION=remove\0SUBSYSTEM=block\0"sv));
    EXPECT_FALSE(PLMUeventConcernsDevices("change@/devices/virtual/net/lo\0ACTION=change\0SUBSYSTEM=net\0"sv));
    // "usbmisc" begins with "usb", so this fails if only the start of the value is compared.
    EXPECT_FALSE(PLMUeventConcernsDevices("add@/x\0ACTION=add\0SUBSYSTEM=usbmisc\0"sv));
}

TEST(PLMDeviceMonitorTest, ABurstOfChangesGivesOneCallAfterQuiet)
{
    int pipeFds[2];
    // With both ends non-blocking, a reader that empties the pipe gets an error at its end instead
    // of waiting for more.
    ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK), 0);
    // Atomic, so that the callback may count on another thread while the test reads. It is
    // declared outside the block and so outlives the monitor.
    std::atomic<int> calls{0};
    {
        const int readEnd = pipeFds[0];
        // The quiet time is 100 ms. The five writes below follow one another at once, so they fall
        // into one burst and give one call.
        PLMDeviceMonitor monitor([readEnd] { return QList<PLMDeviceMonitor::Source>{{readEnd}}; },
                                 std::chrono::milliseconds(100), [&calls] { ++calls; });
        for (int i = 0; i < 5; ++i)
            ASSERT_EQ(::write(pipeFds[1], "x", 1), 1);
        EXPECT_TRUE(PLMWaitFor([&] { return calls == 1; }));
        // Written only after the first call has come. Any earlier, it could join the first burst
        // and the count would stay at 1.
        ASSERT_EQ(::write(pipeFds[1], "y", 1), 1);
        EXPECT_TRUE(PLMWaitFor([&] { return calls == 2; }));
        // A change just before the monitor goes is dropped, and the monitor
        // stops at once.
        ASSERT_EQ(::write(pipeFds[1], "z", 1), 1);
    }
    // Read after the monitor is destroyed, so a call made for "z" while it shut down would show up
    // here as 3.
    EXPECT_EQ(calls, 2);
    ::close(pipeFds[1]);

    // The real sources open or are left out; either way the monitor runs and
    // stops.
    PLMExpectFinishes("system monitor", [] {
        // The callback does nothing, because whether real events arrive during the test depends on
        // the machine.
        PLMDeviceMonitor monitor([] { return PLMDeviceMonitor::openSystemSources(); }, PLMDeviceMonitor::kQuietTime,
                                 [] {});
    });
}
