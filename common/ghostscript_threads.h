// The rendering threads Ghostscript runs for each page of a job: ripstage
// asks for them (-dNumRenderingThreads), and codestage leaves room for them
// when it sizes its own threads and page children.
#pragma once

inline constexpr int kGhostscriptRenderingThreads = 4;
