// What the usage texts and jlhelp's pages say alike. Header-only: jlhelp
// links nothing of the note store.
#pragma once

// The forms a WHEN of --from and --to takes.
inline constexpr char WHEN_FORMS[] =
    "YYYY-MM-DD, YYYY-MM, YYYY, today, yesterday, Nd, Nw";
