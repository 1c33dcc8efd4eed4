#include "JournalRuns.h"
