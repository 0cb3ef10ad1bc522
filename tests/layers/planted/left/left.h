#pragma once

#include "right.h"
