#pragma once

// Sine, cosine and the arc functions that arcs are turned into segments with,
// computed by this code instead of the C library's. Every C library rounds
// its sin, cos and atan2 its own way, within an ulp or so, and a value that
// lands on the other side of a printed decimal then makes a different digit:
// the Windows build wrote a different segment than the Linux build for one
// arc of LinuxCNC's arcspiral sample. These functions use only IEEE
// operations that every system rounds the same way (+, -, *, /, sqrt,
// nearbyint; no fused multiply-add, see the compile options), so the same
// input gives the same bits everywhere.
//
// Accuracy: within a few ulp of the exact value for the arguments arcs use
// (angles of at most a few thousand turns); NaN in, NaN out. None of them
// allocates or fails.

namespace tessaro {

double PortableSin(double x);
double PortableCos(double x);

// PortableSin(x) and PortableCos(x), bit for bit, from one reduction of x:
// arcs take both of the same angle for every rotation they set up.
void PortableSinCos(double x, double& sine, double& cosine);

// The angle of (x, y) in (-pi, pi], as atan2 defines it, signed zeros included.
double PortableAtan2(double y, double x);

// For |x| <= 1; NaN outside.
double PortableAsin(double x);
double PortableAcos(double x);

// sqrt(x*x + y*y) without overflow or underflow on the way.
double PortableHypot(double x, double y);

}  // namespace tessaro
