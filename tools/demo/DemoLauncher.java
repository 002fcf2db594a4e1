// The demo's stand-in for a real launcher: reports what it was started with
// (arguments, the environment zundel adds, the Java it runs on), on standard
// output and into the report file named by -Ddemo.report, and shows the same
// in a small window for a while when a display can be used.
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.util.Map;
import java.util.TreeMap;

public final class DemoLauncher {
    public static void main(String[] args) throws Exception {
        StringBuilder report = new StringBuilder();
        report.append("demo launcher started\n");
        report.append("java.home: ").append(System.getProperty("java.home")).append('\n');
        report.append("java.version: ").append(System.getProperty("java.version")).append('\n');
        report.append("arguments (").append(args.length).append("):\n");
        for (String arg : args) report.append("  [").append(arg).append("]\n");
        report.append("environment:\n");
        Map<String, String> chosen = new TreeMap<>();
        for (Map.Entry<String, String> e : System.getenv().entrySet())
            if (e.getKey().startsWith("TOLVAR_") || e.getKey().startsWith("DEMO_")) chosen.put(e.getKey(), e.getValue());
        for (Map.Entry<String, String> e : chosen.entrySet())
            report.append("  ").append(e.getKey()).append('=').append(e.getValue()).append('\n');
        String text = report.toString();
        System.out.print(text);
        System.out.flush();

        String target = System.getProperty("demo.report");
        if (target != null) {
            Path path = Path.of(target);
            Path temporary = Path.of(target + ".tmp");
            Files.writeString(temporary, text, StandardCharsets.UTF_8);
            Files.move(temporary, path, StandardCopyOption.REPLACE_EXISTING, StandardCopyOption.ATOMIC_MOVE);
        }
        showWindow(text);
    }

    private static void showWindow(String text) {
        long seconds = Long.getLong("demo.windowSeconds", 0L);
        if (seconds <= 0) return;
        try {
            if (java.awt.GraphicsEnvironment.isHeadless()) return;
            javax.swing.JFrame frame = new javax.swing.JFrame("Demo launcher");
            javax.swing.JTextArea area = new javax.swing.JTextArea(text);
            area.setEditable(false);
            frame.add(new javax.swing.JScrollPane(area));
            frame.setSize(640, 360);
            frame.setLocationRelativeTo(null);
            frame.setDefaultCloseOperation(javax.swing.WindowConstants.DISPOSE_ON_CLOSE);
            frame.setVisible(true);
            Thread.sleep(seconds * 1000);
            frame.dispose();
        } catch (Throwable noWindow) {
            // A runtime without the desktop modules, or no usable display:
            // the report above is all there is.
        }
        System.exit(0);
    }
}
