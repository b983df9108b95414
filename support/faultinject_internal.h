// Consulted by galloc and the file layer: true when the armed fault
// counter says this call must fail.
#pragma once

bool gfault_allocshouldfail();
bool gfault_fileshouldfail();
