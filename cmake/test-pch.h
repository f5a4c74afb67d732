// Heavy headers shared by every test program on top of the libraries' ones; compiled once.
#pragma once

#include "pch.h"

#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <gtest/gtest.h>
