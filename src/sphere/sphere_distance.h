// Distances of a sphere configuration. Sphere i has centre row i of X and
// radius r_i, used as given. With d the distance between the centres,
// lower = max(0, (d - r_i) - r_l) and upper = (d + r_i) + r_l.
#ifndef TAVREX_SPHERE_DISTANCE_H
#define TAVREX_SPHERE_DISTANCE_H

// Euclidean distances between centres, both triangles.
void centreDistances(const double* X, int n, int p, double* centreDist);

// Lower and upper distances from the stored centre distances, both
// triangles; returns the interval stress.
double sphereDistances(const double* centreDist, const double* radius, int n,
                       double* lowerDist, double* upperDist,
                       const double* lowerDiss, const double* upperDiss);

// The same evaluation followed by the least-squares rescaling of the whole
// configuration: X, radius and the three distance matrices are multiplied by
// the factor, and the stress of the scaled distances is returned.
double sphereDistancesRescaled(double* X, double* radius, int n, int p,
                               double* centreDist, double* lowerDist,
                               double* upperDist, const double* lowerDiss,
                               const double* upperDiss);

#endif
