#include "core/error_codes.h"
