"""scripts/draw-charts on a tiny benchmark's JSON and a tiny peer comparison:
each chart is SVG with a bar or a line for every figure it is given, the
caption names the machine and the date, and the document's Charts section
holds the same figures as tables.

Usage: charts_test.py SOURCE_DIR"""
import json
import os
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

SOURCE = None
SVG = "{http://www.w3.org/2000/svg}"

CODEC = {
    "context": {"date": "2026-01-02T03:04:05+00:00", "host_name": "box", "num_cpus": 15,
                "mhz_per_cpu": 2600},
    "benchmarks": [
        {"name": "PNG/serial/real_time", "run_name": "PNG/serial/real_time",
         "run_type": "iteration", "real_time": 900, "Mpix/s": 26.5},
        {"name": "JPEG/overlapped/real_time", "run_name": "JPEG/overlapped/real_time",
         "run_type": "iteration", "real_time": 400, "Mpix/s": 60.0},
        {"name": "JPEG/overlapped/real_time_mean", "run_name": "JPEG/overlapped/real_time",
         "run_type": "aggregate", "real_time": 400, "Mpix/s": 1000.0},
        {"name": "PNG/strips/15/real_time", "run_name": "PNG/strips/15/real_time",
         "run_type": "iteration", "real_time": 100, "Mpix/s": 240.0, "MB": 50},
    ],
}


def run(job, tool, wall, megapixels=24.0, cores=1, peak=100.0, failed=False):
    return {"job": job, "tool": tool, "run": 1, "cores": cores, "megapixels": megapixels,
            "wall_seconds": wall, "cpu_seconds": wall, "peak_mb": peak, "written_mb": 10,
            "failed": failed}


PEERS = {
    "context": {"date": "2026-01-02T05:06:07Z", "machine": "Test CPU 9000", "cores": 4, "runs": 2},
    "runs": [run("PNG to PNG", tool, wall, peak=peak) for tool, wall, peak in
             (("rq-sep", 1.0, 60), ("libvips", 2.0, 120), ("ImageMagick", 6.0, 900),
              ("OpenCV", 3.0, 300))]
    # a second run: the table shows the median of the two
    + [run("PNG to PNG", "rq-sep", 3.0, peak=60)]
    + [run("JPEG to JPEG", tool, 2.0) for tool in ("rq-sep", "libvips", "ImageMagick", "OpenCV")]
    # a failed run is left out, not drawn as a fast one
    + [run("JPEG to JPEG", "OpenCV", 0.01, failed=True)]
    + [run("batch", tool, 1.5, 48, cores=4) for tool in ("rq-sep", "libvips", "OpenCV")]
    + [run("batch on cores", tool, 4.0 / n, 48, cores=n) for tool in ("rq-sep", "libvips", "OpenCV")
       for n in (1, 2)]
    + [run("PNG to PNG by size", tool, 0.5, mp, peak=mp * 5) for tool in
       ("rq-sep", "libvips", "ImageMagick", "OpenCV") for mp in (1.5, 6.0)],
}


def ids(tree, prefix):
    return sorted(g.get("id") for g in tree.iter(SVG + "g") if g.get("id", "").startswith(prefix))


def points(tree, series):
    group = next(g for g in tree.iter(SVG + "g") if g.get("id") == series)
    return len(list(group.iter(SVG + "use")))


def texts(tree):
    return " ".join(t.text or "" for t in tree.iter(SVG + "text"))


class Charts(unittest.TestCase):
    work = None

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.TemporaryDirectory()
        out = cls.work.name
        for name, figures in (("codec.json", CODEC), ("peers.json", PEERS)):
            with open(os.path.join(out, name), "w") as file:
                json.dump(figures, file)
        cls.document = os.path.join(out, "docs/speed.md")
        os.makedirs(os.path.dirname(cls.document))
        with open(cls.document, "w") as file:
            file.write("# Speed\n\nWhat came before.\n\n## Charts\n\nLast time's charts.\n")
        subprocess.run([os.path.join(SOURCE, "scripts/draw-charts"),
                        "--codec", os.path.join(out, "codec.json"),
                        "--peers", os.path.join(out, "peers.json"),
                        "--out", os.path.join(out, "docs/pictures"), "--markdown", cls.document],
                       check=True)

    @classmethod
    def tearDownClass(cls):
        cls.work.cleanup()

    def chart(self, name):
        return ElementTree.parse(os.path.join(self.work.name, "docs/pictures", name))

    def test_codec_chart_has_a_bar_a_job(self):
        chart = self.chart("codec.svg")
        self.assertEqual(ids(chart, "bar-"), ["bar-jpeg-overlapped", "bar-png-serial",
                                              "bar-png-strips-15"])
        self.assertIn("2026-01-02 on 15 CPUs at 2600 MHz", texts(chart))

    def test_peer_chart_has_a_bar_a_tool_and_job(self):
        chart = self.chart("peers.svg")
        expected = ["bar-{}-{}".format(tool, job) for tool in ("rq-sep", "libvips", "opencv")
                    for job in ("png-to-png", "jpeg-to-jpeg", "batch")]
        expected += ["bar-imagemagick-png-to-png", "bar-imagemagick-jpeg-to-jpeg"]
        self.assertEqual(ids(chart, "bar-"), sorted(expected))
        self.assertIn("2026-01-02 on Test CPU 9000, 4 cores", texts(chart))

    def test_line_charts_have_a_line_a_tool_through_each_point(self):
        for name, tools, count in (("cores.svg", ("rq-sep", "libvips", "opencv"), 3),
                                   ("memory.svg", ("rq-sep", "libvips", "imagemagick", "opencv"),
                                    3)):
            with self.subTest(chart=name):
                chart = self.chart(name)
                self.assertEqual(ids(chart, "series-"), sorted("series-" + t for t in tools))
                for tool in tools:
                    self.assertEqual(points(chart, "series-" + tool), count, tool)
                self.assertIn("Test CPU 9000", texts(chart))

    def test_document_section_is_replaced_with_charts_and_their_figures(self):
        with open(self.document) as file:
            text = file.read()
        self.assertTrue(text.startswith("# Speed\n\nWhat came before.\n\n## Charts\n"))
        self.assertEqual(text.count("## Charts"), 1)
        self.assertNotIn("Last time's charts", text)
        for name in ("peers", "cores", "memory", "codec"):
            self.assertIn("](pictures/{}.svg)".format(name), text)
        # PNG to PNG: rq-sep's median of 1 s and 3 s over 24 Mpix; ImageMagick's 6 s
        self.assertIn("| PNG to PNG | 12.0 | 12.0 | 4.0 | 8.0 |", text)
        # OpenCV's failed 0.01 s JPEG run is not its figure
        self.assertIn("| JPEG to JPEG | 12.0 | 12.0 | 12.0 | 12.0 |", text)
        self.assertIn("| 1 | 12.0 | 12.0 | – | 12.0 |", text)  # 48 Mpix in 4 s on one core
        self.assertIn("| 4 | 32.0 | 32.0 | – | 32.0 |", text)
        self.assertIn("| 1.5 | 8 | 8 | 8 | 8 |", text)
        self.assertIn("| JPEG/overlapped | 60.0 |", text)
        self.assertNotIn("1000.0", text)

    def test_document_without_a_section_gets_one_at_its_end(self):
        out = self.work.name
        document = os.path.join(out, "plain.md")
        with open(document, "w") as file:
            file.write("# Speed\n\nFigures.\n")
        subprocess.run([os.path.join(SOURCE, "scripts/draw-charts"),
                        "--codec", os.path.join(out, "codec.json"),
                        "--peers", os.path.join(out, "peers.json"),
                        "--out", os.path.join(out, "again"), "--markdown", document], check=True)
        with open(document) as file:
            text = file.read()
        self.assertTrue(text.startswith("# Speed\n\nFigures.\n\n## Charts\n"))
        self.assertIn("](again/peers.svg)", text)


if __name__ == "__main__":
    SOURCE = sys.argv[1]
    unittest.main(argv=sys.argv[:1])
