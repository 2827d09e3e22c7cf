// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArrayView>

// libplist builds and frees its trees by recursion, so a document nested a
// few hundred thousand levels deep overflows the stack. These checks walk the
// raw data without recursion, in time and memory linear in its size, before
// the library sees it.

// Whether an XML property list opens no more than `maxContainerDepth` arrays
// and dictionaries inside one another. Comments, processing instructions,
// CDATA sections and the document type declaration are skipped; a document
// cut short is measured as far as it goes (the parser refuses it afterwards).
bool PLMXMLPropertyListDepthIsWithin(QByteArrayView data, int maxContainerDepth);

// Whether a binary property list ("bplist00") is well formed enough to
// measure (trailer, offset table and every reference in range, no object
// that contains itself), holds containers (arrays, sets, dictionaries)
// nested no more than `maxContainerDepth` deep, and would not expand to more
// nodes than `maxExpandedNodes` or its own object count, whichever is larger
// (an object referenced from several places is copied by the library each
// time, so a small file can otherwise expand without bound).
bool PLMBinaryPropertyListIsWithin(QByteArrayView data, int maxContainerDepth, quint64 maxExpandedNodes);
