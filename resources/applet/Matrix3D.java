/**
 * The view: a rotation from model to view coordinates (x right, y up, z toward
 * the viewer) and the parallel projection onto the screen, which drops z.
 */
final class Matrix3D {
    // Screen coordinates are kept this far inside the int range, so that
    // no line the graphics layer gets can overflow.
    private static final double LIMIT = 1e6;

    private double xx = 1, xy, xz;
    private double yx, yy = 1, yz;
    private double zx, zy, zz = 1;

    /** Turns the view about the screen's horizontal axis: positive tips the top toward the viewer. */
    void turnX(double angle) {
        double c = Math.cos(angle), s = Math.sin(angle);
        double nyx = c * yx - s * zx, nyy = c * yy - s * zy, nyz = c * yz - s * zz;
        double nzx = s * yx + c * zx, nzy = s * yy + c * zy, nzz = s * yz + c * zz;
        yx = nyx;
        yy = nyy;
        yz = nyz;
        zx = nzx;
        zy = nzy;
        zz = nzz;
    }

    /** Turns the view about the screen's vertical axis: positive moves the front to the right. */
    void turnY(double angle) {
        double c = Math.cos(angle), s = Math.sin(angle);
        double nxx = c * xx + s * zx, nxy = c * xy + s * zy, nxz = c * xz + s * zz;
        double nzx = -s * xx + c * zx, nzy = -s * xy + c * zy, nzz = -s * xz + c * zz;
        xx = nxx;
        xy = nxy;
        xz = nxz;
        zx = nzx;
        zy = nzy;
        zz = nzz;
    }

    /** Screen column of a model point given relative to the model's centre. */
    int screenX(double x, double y, double z, double scale, int width) {
        return toPixel(width / 2.0 + scale * (xx * x + xy * y + xz * z));
    }

    /** Screen row of a model point given relative to the model's centre (rows grow downward). */
    int screenY(double x, double y, double z, double scale, int height) {
        return toPixel(height / 2.0 - scale * (yx * x + yy * y + yz * z));
    }

    private static int toPixel(double v) {
        if (!(v > -LIMIT)) return (int) -LIMIT;  // also NaN
        if (v > LIMIT) return (int) LIMIT;
        return (int) Math.floor(v + 0.5);
    }
}
