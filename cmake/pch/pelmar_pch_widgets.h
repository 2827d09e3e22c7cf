// SPDX-License-Identifier: GPL-3.0-or-later
// Precompiled for libraries that build windows.
#pragma once

#include "pelmar_pch_core.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>
