#include "KovLookAndFeel.h"
