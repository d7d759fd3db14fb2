/**
 * The view: a rotation from model to view coordinates (x right, y up, z toward
 * the viewer) and the parallel projection onto the screen, which drops z.
 */
final class Matrix3D {
    // Screen coordinates are kept this far inside the int range, so that
    // no line the graphics layer gets can overflow.
    private static final double LIMIT = 1e6;

    // Rows of the rotation: the view's x, y and z axes in model coordinates.
    private final double[] x = {1, 0, 0};
    private final double[] y = {0, 1, 0};
    private final double[] z = {0, 0, 1};

    /** Turns the view about the screen's horizontal axis: positive tips the top toward the viewer. */
    void turnX(double angle) { turn(y, z, angle); }

    /** Turns the view about the screen's vertical axis: positive moves the front to the right. */
    void turnY(double angle) { turn(z, x, angle); }

    // Turns the plane of rows u and v by the angle, from u toward v.
    private static void turn(double[] u, double[] v, double angle) {
        double c = Math.cos(angle), s = Math.sin(angle);
        for (int k = 0; k < 3; ++k) {
            double nu = c * u[k] - s * v[k];
            v[k] = s * u[k] + c * v[k];
            u[k] = nu;
        }
    }

    /** Screen column of a model point given relative to the model's centre. */
    int screenX(double px, double py, double pz, double scale, int width) {
        return toPixel(width / 2.0 + scale * (x[0] * px + x[1] * py + x[2] * pz));
    }

    /** Screen row of a model point given relative to the model's centre (rows grow downward). */
    int screenY(double px, double py, double pz, double scale, int height) {
        return toPixel(height / 2.0 - scale * (y[0] * px + y[1] * py + y[2] * pz));
    }

    private static int toPixel(double v) {
        if (!(v > -LIMIT)) return (int) -LIMIT; // also NaN
        if (v > LIMIT) return (int) LIMIT;
        return (int) Math.floor(v + 0.5);
    }
}
