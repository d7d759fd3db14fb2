import java.io.BufferedReader;
import java.io.IOException;
import java.io.InputStream;
import java.io.InputStreamReader;
import java.io.Reader;
import java.net.URL;
import java.nio.charset.StandardCharsets;
import java.text.ParseException;
import java.util.ArrayList;
import java.util.regex.Pattern;

/**
 * A model read from an OFF file: "OFF", the counts (vertices, faces, edges), one
 * line "x y z" per vertex, then one line per face: its vertex count, its 0-based
 * vertex indices and optionally a colour of three or four numbers, either all on
 * the 0..1 scale or, when one of them is above 1, on the 0..255 scale. "#" starts
 * a comment; blank lines are skipped. A file that does not follow this gives a
 * model without vertices whose error tells what is wrong; nothing is thrown.
 */
final class OOGL_OFF {
    private static final Pattern NUMBER = Pattern.compile("[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?");
    private static final Pattern COUNT = Pattern.compile("\\+?\\d+");
    private static final Pattern BLANKS = Pattern.compile("\\s+");

    /** x, y, z of vertex i at 3 i .. 3 i + 2. */
    double[] vertices = new double[0];
    int vertexCount;
    Face[] faces = new Face[0];
    /** Why the file could not be read, or null. */
    String error;

    // Parsing state.
    private BufferedReader in;
    private int lineNumber;

    static OOGL_OFF failed(String message) {
        OOGL_OFF model = new OOGL_OFF();
        model.error = message;
        return model;
    }

    static OOGL_OFF load(URL url) {
        try (InputStream stream = url.openStream()) {
            return read(stream);
        } catch (IOException e) {
            return failed("Die Datei kann nicht geladen werden:\n" + describe(e));
        }
    }

    static OOGL_OFF read(InputStream stream) {
        // Only ASCII matters; Latin-1 maps every byte, so no byte is an error.
        return read(new InputStreamReader(stream, StandardCharsets.ISO_8859_1));
    }

    static OOGL_OFF read(Reader reader) {
        OOGL_OFF model = new OOGL_OFF();
        model.in = new BufferedReader(reader);
        try {
            model.parse();
        } catch (ParseException e) {
            int line = e.getErrorOffset();
            return failed(line > 0 ? "Zeile " + line + ": " + e.getMessage() : e.getMessage());
        } catch (IOException e) {
            return failed("Lesefehler nach Zeile " + model.lineNumber + ":\n" + describe(e));
        } finally {
            model.in = null;
        }
        return model;
    }

    static String describe(Throwable e) { return e.getMessage() != null ? e.getMessage() : e.toString(); }

    private void parse() throws IOException, ParseException {
        String[] header = nextLine();
        if (header == null) throw new ParseException("Die Datei ist leer.", 0);
        if (!header[0].equals("OFF")) throw fault("„OFF“ erwartet, gelesen: „" + header[0] + "“");

        String[] counts;
        if (header.length > 1) {
            counts = new String[header.length - 1];
            System.arraycopy(header, 1, counts, 0, counts.length);
        } else {
            counts = nextLine();
            if (counts == null)
                throw new ParseException("Dateiende: die Anzahl der Ecken und Flächen fehlt.", 0);
        }
        if (counts.length < 2 || counts.length > 3)
            throw fault("Anzahl der Ecken, der Flächen und der Kanten erwartet");
        int vertexTotal = count(counts[0]);
        int faceTotal = count(counts[1]);
        if (counts.length == 3) count(counts[2]); // edges: checked, not used
        if (vertexTotal > Integer.MAX_VALUE / 3) throw fault("zu viele Ecken: " + vertexTotal);

        // Grow as lines arrive: a large count in a short file must not allocate it all.
        double[] coords = new double[3 * Math.min(vertexTotal, 1024)];
        for (int i = 0; i < vertexTotal; ++i) {
            String[] t = nextLine();
            if (t == null)
                throw new ParseException("Dateiende nach " + i + " von " + vertexTotal + " Ecken.", 0);
            if (t.length != 3) throw fault("Ecke " + i + ": drei Koordinaten erwartet");
            if (coords.length < 3 * (i + 1)) {
                double[] grown = new double[(int) Math.min(2L * coords.length, 3L * vertexTotal)];
                System.arraycopy(coords, 0, grown, 0, coords.length);
                coords = grown;
            }
            for (int j = 0; j < 3; ++j) coords[3 * i + j] = number(t[j]);
        }
        vertices = coords;
        vertexCount = vertexTotal;

        ArrayList<Face> list = new ArrayList<Face>(Math.min(faceTotal, 1024));
        for (int f = 0; f < faceTotal; ++f) {
            String[] t = nextLine();
            if (t == null)
                throw new ParseException("Dateiende nach " + f + " von " + faceTotal + " Flächen.", 0);
            list.add(face(t, f));
        }
        faces = list.toArray(new Face[list.size()]);
    }

    private Face face(String[] t, int f) throws ParseException {
        int n = count(t[0]);
        if (n < 1) throw fault("Fläche " + f + " hat keine Ecken");
        if (t.length - 1 < n)
            throw fault("Fläche " + f + ": " + n + " Ecken angekündigt, " + (t.length - 1) + " angegeben");
        int[] indices = new int[n];
        for (int k = 0; k < n; ++k) {
            int index = count(t[1 + k]);
            if (index >= vertexCount)
                throw fault("Fläche " + f + " verweist auf Ecke " + index + ", es gibt nur " + vertexCount
                    + " Ecken");
            indices[k] = index;
        }
        int extra = t.length - 1 - n;
        if (extra == 0) return new Face(indices, 1f, 1f, 1f);
        if (extra != 3 && extra != 4)
            throw fault("Fläche " + f + ": Farbe aus drei oder vier Zahlen erwartet");
        double[] c = new double[extra];
        boolean bytes = false;
        for (int k = 0; k < extra; ++k) {
            c[k] = number(t[1 + n + k]);
            if (c[k] < 0 || c[k] > 255)
                throw fault("Fläche " + f + ": Farbwert „" + t[1 + n + k] + "“ außerhalb 0 bis 255");
            if (c[k] > 1) bytes = true;
        }
        double scale = bytes ? 255 : 1;
        // The fourth number, opacity, means nothing to a wire frame on black.
        return new Face(indices, (float) (c[0] / scale), (float) (c[1] / scale), (float) (c[2] / scale));
    }

    /** The fields of the next line that holds any, without its comment; null at the end of the file. */
    private String[] nextLine() throws IOException {
        String line;
        while ((line = in.readLine()) != null) {
            ++lineNumber;
            int hash = line.indexOf('#');
            if (hash >= 0) line = line.substring(0, hash);
            line = line.trim();
            if (!line.isEmpty()) return BLANKS.split(line);
        }
        return null;
    }

    private ParseException fault(String message) { return new ParseException(message, lineNumber); }

    private double number(String text) throws ParseException {
        if (!NUMBER.matcher(text).matches()) throw fault("Zahl erwartet, gelesen: „" + text + "“");
        double value = Double.parseDouble(text);
        if (Double.isInfinite(value)) throw fault("Zahl zu groß: „" + text + "“");
        return value;
    }

    private int count(String text) throws ParseException {
        if (!COUNT.matcher(text).matches()) throw fault("ganze Zahl ab 0 erwartet, gelesen: „" + text + "“");
        try {
            return Integer.parseInt(text);
        } catch (NumberFormatException e) {
            throw fault("Zahl zu groß: „" + text + "“");
        }
    }

    /** Centre of the vertices' bounding box. */
    double[] centre() {
        double[] c = new double[3];
        for (int j = 0; j < 3 && vertexCount > 0; ++j) {
            double min = vertices[j], max = vertices[j];
            for (int i = 1; i < vertexCount; ++i) {
                min = Math.min(min, vertices[3 * i + j]);
                max = Math.max(max, vertices[3 * i + j]);
            }
            c[j] = min / 2 + max / 2; // halves first: no overflow
        }
        return c;
    }

    /** Largest distance of a vertex from the given centre: the model fits this sphere in any view. */
    double radius(double[] c) {
        double r = 0;
        for (int i = 0; i < vertexCount; ++i) {
            double dx = vertices[3 * i] - c[0], dy = vertices[3 * i + 1] - c[1],
                   dz = vertices[3 * i + 2] - c[2];
            r = Math.max(r, Math.sqrt(dx * dx + dy * dy + dz * dz));
        }
        return r;
    }
}
