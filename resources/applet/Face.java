import java.awt.Color;

/** One face of an OFF model: its vertex indices and its colour (components 0..1). */
final class Face {
    final int[] vertices;
    final float red;
    final float green;
    final float blue;

    Face(int[] vertices, float red, float green, float blue) {
        this.vertices = vertices;
        this.red = red;
        this.green = green;
        this.blue = blue;
    }

    Color colour() { return new Color(red, green, blue); }
}
