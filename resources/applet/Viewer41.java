import java.applet.Applet;
import java.awt.Color;
import java.awt.FontMetrics;
import java.awt.Graphics;
import java.awt.Image;
import java.awt.event.MouseEvent;
import java.awt.event.MouseListener;
import java.awt.event.MouseMotionListener;
import java.net.MalformedURLException;
import java.net.URL;
import java.nio.charset.StandardCharsets;

/**
 * Shows the OFF file named by the parameter "model" (relative to the page) as a
 * wire frame in parallel projection on black; dragging the mouse turns it.
 * The applet listens to the mouse itself, so that it ships as four class files.
 */
public class Viewer41 extends Applet implements MouseListener, MouseMotionListener {
    private static final long serialVersionUID = 1L;

    /** Share of the smaller side of the area that the model's bounding sphere spans from the centre. */
    static final double FIT = 0.45;
    /** A drag across 200 pixels turns the model half round. */
    static final double RADIANS_PER_PIXEL = Math.PI / 200;
    private static final String HEX = "0123456789ABCDEF";

    private String name;
    // Set by init() on the applet's thread, read when painting on the event thread.
    private volatile transient OOGL_OFF model;
    private volatile transient Matrix3D view;
    private transient Image buffer;
    private int lastX;
    private int lastY;

    @Override
    public void init() {
        name = getParameter("model");
        view = startView();
        model = open(getDocumentBase(), name);
        setBackground(Color.black);
        addMouseListener(this);
        addMouseMotionListener(this);
    }

    /** Models stand with z up: seen from the side, turned by an eighth and from a little above. */
    static Matrix3D startView() {
        Matrix3D m = new Matrix3D();
        m.turnX(-Math.PI / 2);
        m.turnY(-Math.PI / 4);
        m.turnX(Math.PI / 8);
        return m;
    }

    /** Loads the model file named beside the page; whatever goes wrong becomes the model's error. */
    static OOGL_OFF open(URL page, String name) {
        if (name == null || name.trim().isEmpty()) return OOGL_OFF.failed("Der Parameter „model“ fehlt.");
        try {
            return OOGL_OFF.load(modelUrl(page, name));
        } catch (MalformedURLException e) {
            return OOGL_OFF.failed("Ungültiger Dateiname:\n" + OOGL_OFF.describe(e));
        } catch (RuntimeException | OutOfMemoryError e) {
            return OOGL_OFF.failed("Die Datei kann nicht geladen werden:\n" + OOGL_OFF.describe(e));
        }
    }

    /**
     * The model file's URL beside the page. The name is a bare file name that may hold
     * any character ("#", "?", "%", ":", blanks, letters beyond ASCII), so it goes in as
     * one path segment: its UTF-8 bytes, all but letters, digits and "-._~" as %XX.
     */
    static URL modelUrl(URL page, String name) throws MalformedURLException {
        StringBuilder segment = new StringBuilder();
        for (byte b : name.getBytes(StandardCharsets.UTF_8)) {
            int c = b & 0xFF;
            boolean plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
                || c == '-' || c == '.' || c == '_' || c == '~';
            if (plain) {
                segment.append((char) c);
            } else {
                segment.append('%').append(HEX.charAt(c >> 4)).append(HEX.charAt(c & 15));
            }
        }
        return new URL(page, segment.toString());
    }

    /** Draws the model's wire frame on black: each face as the closed outline of its vertices. */
    static void draw(Graphics g, OOGL_OFF model, Matrix3D view, int width, int height) {
        g.setColor(Color.black);
        g.fillRect(0, 0, width, height);
        int n = model.vertexCount;
        if (n == 0) return;
        double[] c = model.centre();
        double r = model.radius(c);
        double scale = r > 0 ? FIT * Math.min(width, height) / r : 1;
        int[] sx = new int[n];
        int[] sy = new int[n];
        double[] v = model.vertices;
        for (int i = 0; i < n; ++i) {
            double x = v[3 * i] - c[0], y = v[3 * i + 1] - c[1], z = v[3 * i + 2] - c[2];
            sx[i] = view.screenX(x, y, z, scale, width);
            sy[i] = view.screenY(x, y, z, scale, height);
        }
        for (Face f : model.faces) {
            g.setColor(f.colour());
            int[] p = f.vertices;
            // A two-vertex face is one line, not a line there and back.
            int edges = p.length == 2 ? 1 : p.length;
            for (int k = 0; k < edges; ++k) {
                int a = p[k], b = p[(k + 1) % p.length];
                g.drawLine(sx[a], sy[a], sx[b], sy[b]);
            }
        }
    }

    /** Draws a message, one line per "\n", on black. */
    static void drawMessage(Graphics g, String text, int width, int height) {
        g.setColor(Color.black);
        g.fillRect(0, 0, width, height);
        g.setColor(Color.white);
        FontMetrics fm = g.getFontMetrics();
        int y = 10 + fm.getAscent();
        for (String line : text.split("\n")) {
            g.drawString(line, 10, y);
            y += fm.getHeight();
        }
    }

    private void render(Graphics g, int width, int height) {
        OOGL_OFF m = model;
        Matrix3D v = view;
        if (m == null || v == null) { // painted before init() has loaded the model
            g.setColor(Color.black);
            g.fillRect(0, 0, width, height);
        } else if (m.error != null) {
            drawMessage(
                g, "OFF-Viewer: „" + name + "“ kann nicht angezeigt werden.\n" + m.error, width, height);
        } else {
            draw(g, m, v, width, height);
        }
    }

    @Override
    public void paint(Graphics g) {
        int w = getWidth(), h = getHeight();
        if (w <= 0 || h <= 0) return;
        // Draw off screen first, so that turning does not flicker.
        if (buffer == null || buffer.getWidth(null) != w || buffer.getHeight(null) != h)
            buffer = createImage(w, h);
        if (buffer == null) {
            render(g, w, h);
            return;
        }
        Graphics bg = buffer.getGraphics();
        try {
            render(bg, w, h);
        } finally {
            bg.dispose();
        }
        g.drawImage(buffer, 0, 0, null);
    }

    @Override
    public void update(Graphics g) {
        paint(g); // no clearing first: paint covers the whole area
    }

    @Override
    public void mousePressed(MouseEvent e) {
        lastX = e.getX();
        lastY = e.getY();
    }

    @Override
    public void mouseDragged(MouseEvent e) {
        int x = e.getX(), y = e.getY();
        view.turnY((x - lastX) * RADIANS_PER_PIXEL);
        view.turnX((y - lastY) * RADIANS_PER_PIXEL);
        lastX = x;
        lastY = y;
        repaint();
    }

    @Override
    public void mouseReleased(MouseEvent e) {}

    @Override
    public void mouseClicked(MouseEvent e) {}

    @Override
    public void mouseEntered(MouseEvent e) {}

    @Override
    public void mouseExited(MouseEvent e) {}

    @Override
    public void mouseMoved(MouseEvent e) {}
}
