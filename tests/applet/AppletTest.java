import java.applet.AppletContext;
import java.applet.AppletStub;
import java.awt.Component;
import java.awt.Graphics;
import java.awt.Panel;
import java.awt.event.InputEvent;
import java.awt.event.MouseEvent;
import java.awt.image.BufferedImage;
import java.io.File;
import java.io.IOException;
import java.io.StringReader;
import java.lang.reflect.Constructor;
import java.net.MalformedURLException;
import java.net.URL;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Arrays;
import java.util.Objects;
import java.util.TreeSet;

/**
 * The OFF viewer applet without a display: its reader, its view and its drawing into
 * a BufferedImage, the applet turned by mouse drags, and the class files the build ships.
 * Arguments: the fixtures folder and the folder that holds the applet's class files.
 */
public final class AppletTest {
    private static final int RED = 0x800000;
    private static final int PINK = 0xFF8080;
    private static final int GREEN = 0x008000;
    private static final int LILAC = 0x8080FF;
    private static final int GREY = 0x808080;
    private static final int BLACK = 0x000000;
    private static final int BRIGHT_RED = 0xFF0000;
    private static final int BRIGHT_GREEN = 0x00FF00;
    private static final int BRIGHT_BLUE = 0x0000FF;

    private static int passed;
    private static int failed;

    public static void main(String[] args) throws Exception {
        File fixtures = new File(args[0]);
        File classes = new File(args[1]);
        URL page = new URL(fixtures.toURI().toURL(), "applet.htm");
        URL exportPage = new URL(new File(fixtures, "export").toURI().toURL(), "precise.htm");

        readsWriterOutput(page, exportPage);
        readsOrdinaryOff();
        rejectsMalformedOff(page);
        opensAwkwardNames();
        drawsWireFrame(page);
        fitsThePageSize();
        turnsView(page);
        turnsWhenDragged();
        drawsMessage();
        shipsFourClassFiles(classes);

        System.out.println("applet: " + passed + " passed, " + failed + " failed");
        System.exit(failed == 0 ? 0 : 1);
    }

    // The fixtures are what our OFF writer produces for tests/fixtures/applet.kbx and
    // tests/fixtures/export/precise.kbx.
    static void readsWriterOutput(URL page, URL exportPage) {
        OOGL_OFF m = Viewer41.open(page, "applet.off");
        equal("v: -2.25 0 0 | 2.25 0 0 | 0 2 0 | 0 -2 0 | 0 0 0.5 | 0 0 -0.5 | 1.0E-5 1 0"
                + "; f: 0 1 (0.5 0 0) | 1 2 (1 0.5 0.5) | 3 0 (0 0.5 0) | 4 5 (0.5 0.5 1)"
                + " | 2 6 (0.5 0.5 0.5) | 6 1 (0 0 0)",
            describe(m), "fixture applet.off");
        // Every digit counts: read with fewer, these points would move.
        OOGL_OFF precise = Viewer41.open(exportPage, "precise.off");
        equal("v: 8.090169943749475 -1.23456789125E8 1.0E-7 | -1.0E-7 8.090169943749475 1.23456789125E8"
                + " | 1.23456789125E8 -1.0E-7 -8.090169943749475; f: 0 1 (0.5 0.5 1) | 1 2 (1 1 0.5)",
            describe(precise), "fixture export/precise.off");
    }

    static void readsOrdinaryOff() {
        String[][] cases = {
            {"comments, blank lines, counts beside the header, no colour is white",
                "# corner\nOFF 3 1 3\n\n0 0 0 # origin\n1 0 0\n0 1 0\n3 0 1 2\n",
                "v: 0 0 0 | 1 0 0 | 0 1 0; f: 0 1 2 (1 1 1)"},
            {"faces of one, two and five vertices",
                "OFF\n5 3 0\n0 0 0\n1 0 0\n1 1 0\n0 1 0\n0 0 1\n1 4\n2 4 0 1 1 0\n5 0 1 2 3 4 0 0 1\n",
                "v: 0 0 0 | 1 0 0 | 1 1 0 | 0 1 0 | 0 0 1; f: 4 (1 1 1) | 4 0 (1 1 0) | 0 1 2 3 4 (0 0 1)"},
            {"colour on the 0..255 scale when a number is above 1",
                "OFF\n2 2 0\n0 0 0\n1 1 1\n2 0 1 255 0 51\n2 1 0 2 1 0\n",
                "v: 0 0 0 | 1 1 1; f: 0 1 (1 0 0.2) | 1 0 (0.007843138 0.003921569 0)"},
            {"a fourth colour number (opacity) is read and ignored",
                "OFF\n2 2 0\n0 0 0\n1 1 1\n2 0 1 1 0.5 0 0.25\n2 1 0 0 0 255 255\n",
                "v: 0 0 0 | 1 1 1; f: 0 1 (1 0.5 0) | 1 0 (0 0 1)"},
            {"number forms, tabs, CR LF, and lines after the last face",
                "OFF\r\n2 1 0\r\n1e+20\t-1.5E-3  +.5\r\n-7 2. 3\r\n\t2 1 0 1 1 1 \r\nanything\r\n",
                "v: 1.0E20 -0.0015 0.5 | -7 2 3; f: 1 0 (1 1 1)"},
            {"CR line ends", "OFF\r1 1 0\r0 0 0\r1 0\r", "v: 0 0 0; f: 0 (1 1 1)"},
            {"no vertices, no faces", "OFF\n0 0 0\n", "v: ; f: "},
        };
        for (String[] c : cases) equal(c[2], describe(readSafely(c[1])), c[0]);
    }

    static void rejectsMalformedOff(URL page) {
        String twoVertices = "OFF\n2 1 0\n0 0 0\n1 1 1\n";
        String[][] cases = {
            {"empty file", "", "leer"},
            {"only comments", "# nothing\n\n", "leer"},
            {"another header", "COFF\n0 0 0\n", "Zeile 1:"},
            {"counts missing", "OFF\n", "Dateiende"},
            {"one count", "OFF\n\n3\n", "Zeile 3:"},
            {"negative count", "OFF\n-1 0 0\n", "Zeile 2:"},
            {"fractional count", "OFF\n1.5 0 0\n", "Zeile 2:"},
            {"count beyond int", "OFF\n99999999999 0 0\n", "Zeile 2:"},
            {"huge count in a short file", "OFF\n700000000 0 0\n0 0 0\n", "nach 1 von 700000000 Ecken"},
            {"too few vertices", "OFF\n3 0 0\n0 0 0\n1 1 1\n", "nach 2 von 3 Ecken"},
            {"vertex of two numbers", "OFF\n1 0 0\n0 0\n", "Zeile 3:"},
            {"vertex of four numbers", "OFF\n1 0 0\n0 0 0 0\n", "Zeile 3:"},
            {"vertex not a number", "OFF\n1 0 0\n0 x 0\n", "Zeile 3:"},
            {"NaN", "OFF\n1 0 0\n0 NaN 0\n", "Zeile 3:"},
            {"Infinity", "OFF\n1 0 0\nInfinity 0 0\n", "Zeile 3:"},
            {"coordinate too large for a double", "OFF\n1 0 0\n1e999 0 0\n", "Zeile 3:"},
            {"index beyond the vertices", twoVertices + "2 0 2\n", "Zeile 5:"},
            {"negative index", twoVertices + "2 0 -1\n", "Zeile 5:"},
            {"face without vertices", twoVertices + "0\n", "Zeile 5:"},
            {"face announcing more vertices than given", twoVertices + "3 0 1\n", "Zeile 5:"},
            {"two colour numbers", twoVertices + "2 0 1 1 1\n", "Zeile 5:"},
            {"five colour numbers", twoVertices + "2 0 1 1 1 1 1 1\n", "Zeile 5:"},
            {"colour above 255", twoVertices + "2 0 1 256 0 0\n", "Zeile 5:"},
            {"negative colour", twoVertices + "2 0 1 0.5 -0.5 0\n", "Zeile 5:"},
            {"too few faces", "OFF\n1 2 0\n0 0 0\n1 0\n", "nach 1 von 2 Flächen"},
        };
        for (String[] c : cases) {
            OOGL_OFF m = readSafely(c[1]);
            check(m.error != null && m.error.contains(c[2]),
                c[0] + ": error <" + m.error + "> should contain <" + c[2] + ">");
            check(m.vertexCount == 0 && m.faces.length == 0,
                c[0] + ": a rejected file must leave nothing to draw");
        }

        OOGL_OFF missing = Viewer41.open(page, "missing.off");
        check(
            missing.error != null && missing.error.contains("missing.off"), "missing file: " + missing.error);
        OOGL_OFF noParameter = Viewer41.open(page, null);
        check(noParameter.error != null && noParameter.error.contains("model"),
            "no parameter: " + noParameter.error);
        OOGL_OFF badUrl = Viewer41.open(null, "applet.off");
        check(badUrl.error != null, "no page to resolve against: " + badUrl.error);
    }

    // The page hands the applet the OFF file's bare name, which may hold any character
    // a file name can: the applet must take it as one path segment beside the page.
    static void opensAwkwardNames() throws IOException {
        String[][] cases = {
            {"a#b.off", "a%23b.off"},
            {"x?y.off", "x%3Fy.off"},
            {"100%.off", "100%25.off"},
            {"mit Leerzeichen.off", "mit%20Leerzeichen.off"},
            {"Würfel €.off", "W%C3%BCrfel%20%E2%82%AC.off"},
            {"c:d.off", "c%3Ad.off"}, // not a URL scheme
            {"a+b&c=d;e.off", "a%2Bb%26c%3Dd%3Be.off"},
        };
        URL server = new URL("http://example.org/modelle/seite.htm");
        for (String[] c : cases) {
            String url;
            try {
                url = Viewer41.modelUrl(server, c[0]).toString();
            } catch (MalformedURLException e) {
                url = e.toString();
            }
            equal("http://example.org/modelle/" + c[1], url, "URL of " + c[0]);
        }

        Path dir = Files.createTempDirectory("kbx-applet");
        try {
            URL local = new URL(dir.toUri().toURL(), "seite.htm");
            for (String[] c : cases) {
                Files.write(dir.resolve(c[0]), "OFF\n1 0 0\n1 2 3\n".getBytes(StandardCharsets.US_ASCII));
                equal("v: 1 2 3; f: ", describe(Viewer41.open(local, c[0])), "opening " + c[0]);
            }
        } finally {
            for (String[] c : cases) Files.deleteIfExists(dir.resolve(c[0]));
            Files.delete(dir);
        }
    }

    // The fixture fits a sphere of radius 2.25 about the origin: at 200 x 200 one unit is
    // 0.45 * 200 / 2.25 = 40 pixels, and the origin is pixel (100, 100), y growing downward.
    static void drawsWireFrame(URL page) {
        BufferedImage img = draw(Viewer41.open(page, "applet.off"), new Matrix3D());
        pixels(img, "front view",
            new int[][] {
                // background
                {0, 0, BLACK},
                {199, 199, BLACK},
                {50, 50, BLACK},
                {150, 150, BLACK},
                // face 0 1 along y = 0 from x = -2.25 (pixel 10) to 2.25 (pixel 190)
                {9, 100, BLACK},
                {11, 100, RED},
                {60, 100, RED},
                {185, 100, RED},
                {191, 100, BLACK},
                // face 3 0 ends at (10, 100) and is drawn after face 0 1
                {10, 100, GREEN},
                // face 2 6 from (100, 20) down to (100, 60), where the black face 6 1, drawn last, starts
                {100, 19, BLACK},
                {100, 20, GREY},
                {100, 40, GREY},
                {100, 59, GREY},
                {100, 60, BLACK},
                // face 4 5 runs along z: seen from the front it is one pixel at the origin
                {100, 100, LILAC},
                {100, 99, BLACK},
                {100, 101, BLACK},
            });
        near(img, 145, 60, PINK, "front view, face 1 2 from (190, 100) to (100, 20)");
        near(img, 55, 140, GREEN, "front view, face 3 0 from (100, 180) to (10, 100)");

        // A face of more vertices is its closed outline. The square's corners lie sqrt(2) from
        // the centre, so its sides are 90 / sqrt(2) = 63.6 pixels from (100, 100).
        OOGL_OFF square = readSafely("OFF\n4 1 0\n-1 -1 0\n1 -1 0\n1 1 0\n-1 1 0\n4 0 1 2 3 0 0.5 0\n");
        pixels(draw(square, new Matrix3D()), "square face",
            new int[][] {
                {100, 164, GREEN},
                {164, 100, GREEN},
                {100, 36, GREEN},
                {36, 100, GREEN},
                {100, 100, BLACK},
                {35, 100, BLACK},
                {165, 100, BLACK},
            });
    }

    // The page shows the applet at 640 x 480, wider than high: the model fits the height
    // and stands in the middle. The cross is 4 units high and 2 wide, so its bounding sphere
    // has radius 2 and one unit is 0.45 * 480 / 2 = 108 pixels; the centre is (320, 240).
    static void fitsThePageSize() {
        OOGL_OFF cross = readSafely("OFF\n4 2 0\n0 -2 0\n0 2 0\n-1 0 0\n1 0 0\n2 0 1 1 0 0\n2 2 3 0 1 0\n");
        pixels(draw(cross, new Matrix3D(), 640, 480), "640 x 480",
            new int[][] {
                // the upright from (320, 456) up to (320, 24)
                {320, 457, BLACK},
                {320, 456, BRIGHT_RED},
                {320, 300, BRIGHT_RED},
                {320, 24, BRIGHT_RED},
                {320, 23, BLACK},
                // the crossbar from (212, 240) to (428, 240), drawn last
                {211, 240, BLACK},
                {212, 240, BRIGHT_GREEN},
                {320, 240, BRIGHT_GREEN},
                {428, 240, BRIGHT_GREEN},
                {429, 240, BLACK},
                // corners stay black
                {0, 0, BLACK},
                {639, 479, BLACK},
            });
    }

    static void turnsView(URL page) {
        OOGL_OFF m = Viewer41.open(page, "applet.off");

        Matrix3D tipped = new Matrix3D();
        tipped.turnX(Math.PI / 2);
        pixels(draw(m, tipped), "quarter turn about the horizontal axis",
            new int[][] {
                // the z spike now stands upright from (100, 80) to (100, 120)
                {100, 79, BLACK},
                {100, 81, LILAC},
                {100, 90, LILAC},
                {100, 110, LILAC},
                {100, 119, LILAC},
                {100, 121, BLACK},
                // face 2 6 lay in the y direction, so it shrinks to a point
                {100, 40, BLACK},
            });

        Matrix3D swung = new Matrix3D();
        swung.turnY(Math.PI / 2);
        pixels(draw(m, swung), "quarter turn about the vertical axis",
            new int[][] {
                // the z spike now lies across from (80, 100) to (120, 100); face 0 1 along x shrinks to a
                // point
                {79, 100, BLACK},
                {81, 100, LILAC},
                {90, 100, LILAC},
                {110, 100, LILAC},
                {121, 100, BLACK},
                {60, 100, BLACK},
            });

        // Turns add up: two quarter turns turn the model upside down.
        Matrix3D flipped = new Matrix3D();
        flipped.turnX(Math.PI / 2);
        flipped.turnX(Math.PI / 2);
        pixels(draw(m, flipped), "half turn about the horizontal axis",
            new int[][] {
                {100, 40, BLACK},
                {100, 160, GREY},
                {100, 181, BLACK},
                {100, 180, GREY},
            });

        // The applet starts as the program shows models: z points up the screen.
        Matrix3D start = Viewer41.startView();
        equal(100, start.screenX(0, 0, 1, 40, 200), "start view: z is vertical");
        check(start.screenY(0, 0, 1, 40, 200) < 100, "start view: z points up");
    }

    // Drags on the applet as AWT delivers them: the first button pressed, moved in steps, let go.
    // From the start view, a drag up by 25 pixels, right by 50 and down by 100 undoes its three
    // turns (an eighth, an eighth and a quarter), so the model is seen from the front; from there a
    // drag of 100 pixels is a quarter turn. The model is three half axes from the origin, x red,
    // y green, z blue; the far ends of the other halves centre it with radius 1, so at 200 x 200 one
    // unit is 90 pixels. The table names the colour 50 pixels right, up, left and down of the centre.
    static void turnsWhenDragged() throws Exception {
        int[][] toFront = {{60, 100}, {60, 90}, {60, 75}, {90, 75}, {110, 75}, {110, 130}, {110, 175}};
        Object[][] cases = {
            {"from the front", new int[][] {}, new int[] {BRIGHT_RED, BRIGHT_GREEN, BLACK, BLACK}},
            // z, which pointed at the viewer, now points right; x points away
            {"dragged right by 100 pixels", new int[][] {{20, 20}, {45, 20}, {70, 20}, {95, 20}, {120, 20}},
                new int[] {BRIGHT_BLUE, BRIGHT_GREEN, BLACK, BLACK}},
            // the top tips toward the viewer: z points down, y at the viewer
            {"dragged down by 100 pixels", new int[][] {{20, 20}, {20, 45}, {20, 70}, {20, 95}, {20, 120}},
                new int[] {BRIGHT_RED, BLACK, BLACK, BRIGHT_BLUE}},
        };
        Path dir = Files.createTempDirectory("kbx-applet");
        Path file = dir.resolve("achsen.off");
        try {
            Files.write(file,
                ("OFF\n7 3 0\n0 0 0\n1 0 0\n0 1 0\n0 0 1\n-1 0 0\n0 -1 0\n0 0 -1\n"
                    + "2 0 1 1 0 0\n2 0 2 0 1 0\n2 0 3 0 0 1\n")
                    .getBytes(StandardCharsets.US_ASCII));
            URL page = new URL(dir.toUri().toURL(), "seite.htm");
            String[] sides = {"right", "up", "left", "down"};
            int[][] offsets = {{50, 0}, {0, -50}, {-50, 0}, {0, 50}};
            for (Object[] c : cases) {
                Viewer41 applet = newApplet(page, "achsen.off", 200, 200);
                drag(applet, toFront);
                drag(applet, (int[][]) c[1]);
                BufferedImage img = picture(applet);
                int[] expected = (int[]) c[2];
                for (int k = 0; k < 4; ++k)
                    equal(hex(expected[k]), hex(img.getRGB(100 + offsets[k][0], 100 + offsets[k][1])),
                        c[0] + ", " + sides[k] + " of the centre");
            }
        } finally {
            Files.deleteIfExists(file);
            Files.delete(dir);
        }
    }

    static void drawsMessage() {
        BufferedImage img = new BufferedImage(400, 100, BufferedImage.TYPE_INT_RGB);
        Graphics g = img.createGraphics();
        Viewer41.drawMessage(g, "Zeile 3: Zahl erwartet\nzweite Zeile", 400, 100);
        g.dispose();
        int lit = 0;
        int lowest = -1;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 400; ++x)
                if ((img.getRGB(x, y) & 0xFFFFFF) != BLACK) {
                    ++lit;
                    lowest = y;
                }
        check(lit > 50, "message: its text is drawn (" + lit + " pixels)");
        check(lowest > 25, "message: the second line is drawn below the first (lowest row " + lowest + ")");
    }

    // The export copies exactly these files; browsers' Java 8 needs class file version 52.
    static void shipsFourClassFiles(File dir) throws Exception {
        TreeSet<String> found = new TreeSet<String>();
        String[] names = dir.list();
        if (names != null)
            for (String name : names)
                if (name.endsWith(".class")) found.add(name);
        equal("[Face.class, Matrix3D.class, OOGL_OFF.class, Viewer41.class]", found.toString(),
            "class files in " + dir);
        for (String name : found) {
            byte[] b = Files.readAllBytes(new File(dir, name).toPath());
            check(b.length > 8
                    && Arrays.equals(
                        Arrays.copyOf(b, 4), new byte[] {(byte) 0xCA, (byte) 0xFE, (byte) 0xBA, (byte) 0xBE}),
                name + ": class file magic");
            check(b.length > 8 && b[6] == 0 && b[7] == 52, name + ": class file version 52");
        }
    }

    // Applet's constructor refuses to run headless, and this test has no display (without one,
    // AWT's X11 toolkit cannot start, and MouseEvent needs a toolkit). That constructor only checks
    // for a display and Viewer41's adds nothing, so the applet is allocated as deserialization does,
    // running Panel's constructor in their place. Stub, init, events and painting are the applet's own.
    private static Viewer41 newApplet(URL page, String model, int width, int height) throws Exception {
        Class<?> factoryClass = Class.forName("sun.reflect.ReflectionFactory");
        Object factory = factoryClass.getMethod("getReflectionFactory").invoke(null);
        Constructor<?> make = (Constructor<?>) factoryClass
                                  .getMethod("newConstructorForSerialization", Class.class, Constructor.class)
                                  .invoke(factory, Viewer41.class, Panel.class.getConstructor());
        Viewer41 applet = (Viewer41) make.newInstance();
        applet.setStub(new Page(page, model));
        applet.setSize(width, height); // a browser sizes the applet before init()
        applet.init();
        return applet;
    }

    /** Presses the first button at the path's first point, drags through the others and lets go. */
    private static void drag(Component c, int[][] path) {
        if (path.length == 0) return;
        long t = System.currentTimeMillis();
        int[] p = path[0];
        c.dispatchEvent(new MouseEvent(c, MouseEvent.MOUSE_PRESSED, t, InputEvent.BUTTON1_DOWN_MASK, p[0],
            p[1], 1, false, MouseEvent.BUTTON1));
        for (int i = 1; i < path.length; ++i) {
            p = path[i];
            c.dispatchEvent(new MouseEvent(c, MouseEvent.MOUSE_DRAGGED, t + i, InputEvent.BUTTON1_DOWN_MASK,
                p[0], p[1], 0, false, MouseEvent.NOBUTTON));
        }
        c.dispatchEvent(new MouseEvent(
            c, MouseEvent.MOUSE_RELEASED, t + path.length, 0, p[0], p[1], 1, false, MouseEvent.BUTTON1));
    }

    /** What the applet paints when AWT asks it to, as for the repaint a drag requests. */
    private static BufferedImage picture(Component c) {
        BufferedImage img = new BufferedImage(c.getWidth(), c.getHeight(), BufferedImage.TYPE_INT_RGB);
        Graphics g = img.createGraphics();
        c.update(g);
        g.dispose();
        return img;
    }

    /** The page around the applet: its address and the "model" parameter. */
    private static final class Page implements AppletStub {
        private final URL url;
        private final String model;

        Page(URL url, String model) {
            this.url = url;
            this.model = model;
        }

        @Override
        public boolean isActive() {
            return true;
        }

        @Override
        public URL getDocumentBase() {
            return url;
        }

        @Override
        public URL getCodeBase() {
            return url;
        }

        @Override
        public String getParameter(String name) {
            return "model".equals(name) ? model : null;
        }

        @Override
        public AppletContext getAppletContext() {
            return null;
        }

        @Override
        public void appletResize(int width, int height) {}
    }

    private static OOGL_OFF readSafely(String text) {
        try {
            return OOGL_OFF.read(new StringReader(text));
        } catch (Throwable t) {
            check(false, "reading threw " + t + " for: " + text);
            return OOGL_OFF.failed("threw");
        }
    }

    private static BufferedImage draw(OOGL_OFF m, Matrix3D view) { return draw(m, view, 200, 200); }

    private static BufferedImage draw(OOGL_OFF m, Matrix3D view, int width, int height) {
        BufferedImage img = new BufferedImage(width, height, BufferedImage.TYPE_INT_RGB);
        Graphics g = img.createGraphics();
        Viewer41.draw(g, m, view, width, height);
        g.dispose();
        return img;
    }

    private static void pixels(BufferedImage img, String what, int[][] expected) {
        for (int[] e : expected)
            equal(hex(e[2]), hex(img.getRGB(e[0], e[1])), what + ", pixel (" + e[0] + ", " + e[1] + ")");
    }

    // For a slanted line, which of two neighbouring pixels is set is the graphics layer's choice.
    private static void near(BufferedImage img, int x, int y, int rgb, String what) {
        boolean hit = false;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) hit |= (img.getRGB(x + dx, y + dy) & 0xFFFFFF) == rgb;
        check(hit, what + ": no pixel " + hex(rgb) + " near (" + x + ", " + y + ")");
    }

    private static String hex(int rgb) { return String.format("%06X", rgb & 0xFFFFFF); }

    /** The model in short: "v: x y z | ...; f: indices (r g b) | ..." or "error: ...". */
    private static String describe(OOGL_OFF m) {
        if (m.error != null) return "error: " + m.error;
        StringBuilder s = new StringBuilder("v: ");
        for (int i = 0; i < m.vertexCount; ++i) {
            if (i > 0) s.append(" | ");
            s.append(num(m.vertices[3 * i]))
                .append(' ')
                .append(num(m.vertices[3 * i + 1]))
                .append(' ')
                .append(num(m.vertices[3 * i + 2]));
        }
        s.append("; f: ");
        for (int f = 0; f < m.faces.length; ++f) {
            Face face = m.faces[f];
            if (f > 0) s.append(" | ");
            for (int v : face.vertices) s.append(v).append(' ');
            s.append('(')
                .append(num(face.red))
                .append(' ')
                .append(num(face.green))
                .append(' ')
                .append(num(face.blue))
                .append(')');
        }
        return s.toString();
    }

    private static String num(double v) {
        return v == Math.rint(v) && Math.abs(v) < 1e15 ? Long.toString((long) v) : Double.toString(v);
    }

    private static String num(float v) {
        return v == Math.rint(v) ? Long.toString((long) v) : Float.toString(v);
    }

    private static void check(boolean ok, String what) {
        if (ok) {
            ++passed;
        } else {
            ++failed;
            System.out.println("FAIL: " + what);
        }
    }

    private static void equal(Object expected, Object actual, String what) {
        check(Objects.equals(expected, actual), what + ": expected <" + expected + ">, got <" + actual + ">");
    }
}
