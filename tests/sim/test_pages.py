# ctest-timeout: 300
"""Page counts and the printer's finish, through a private cupsd and by the
backend alone, on simulated printers whose page counter (prtMarkerLifeCount)
advances one page per form feed as the printer prints them, well after it
has taken the job's bytes.

  * a printer with the counter: the job waits for the printer to finish, and
    the job's job-impressions-completed and the page log equal the counter's
    growth, whatever the copies;
  * a printer without the counter is billed one page per copy, and so is one
    whose agent answers the counter's question about another variable, and
    a counting printer whose counter did not grow (a job without a page, a
    printer stuck in warm-up, which ends the job after the still limit);
  * a printer idle when the job has been sent, that starts a moment later,
    is billed its pages;
  * a one-page job ends within half a second of its page;
  * VQIP_FINISH_TIMEOUT=0 does not wait for the printer.
"""

import os
import time
import unittest

from simnet import SimNet, PrinterSetup, wait_for
from simcups import start_network_with_scheduler, write_job_file
from simbackend import BACKEND, BUILD_DIR, Backend, require_backend_and_scheduler

PAGE_MS = 400
START = 41000
WAITING = "STATE: +cups-waiting-for-job-completed"


def setUpModule():
    require_backend_and_scheduler()


def pages_of(count):
    """A job of `count` pages: text, each page ended by a form feed."""
    return b"".join(b"page %d of %d\r\n\f" % (n + 1, count) for n in range(count))


class PagesTest(unittest.TestCase):
    PRINTERS = [
        PrinterSetup(model="Writer 9000 (ABC)", page_counter=START, page_ms=PAGE_MS),  # 0 counts
        PrinterSetup(model="Writer 9000 (ABC)"),                                        # 1 no counter
        PrinterSetup(model="Writer 9000 (ABC)", page_counter=7, page_ms=PAGE_MS),       # 2 counts
        # 3 counts, but its agent's answer names another marker's counter
        PrinterSetup(model="Writer 9000 (ABC)", page_counter=900, page_ms=PAGE_MS,
                     counter_answer_names="1.3.6.1.2.1.43.10.2.1.4.1.2"),
        # 4 counts, idle for a second after a job's pages have come
        PrinterSetup(model="Writer 9000 (ABC)", page_counter=300, page_ms=PAGE_MS, page_start_ms=1000),
        # 5 counts, but warms up for a minute first
        PrinterSetup(model="Writer 9000 (ABC)", page_counter=90, page_ms=PAGE_MS, page_warmup_ms=60000),
    ]

    @classmethod
    def setUpClass(cls):
        cls.net, cls.cups = start_network_with_scheduler(SimNet(cls.PRINTERS, build_dir=BUILD_DIR), BACKEND)

    @classmethod
    def tearDownClass(cls):
        cls.net.stop()

    def print_through_cups(self, index, queue, data, copies):
        """One job through a new queue on printer `index`; returns its report
        once it is done, the page-log totals and the bytes that arrived."""
        p = self.net.printers[index]
        self.cups.add_queue(queue, p.uri)
        before = len(p.sink_jobs())
        job = self.cups.print_file(queue, write_job_file(self.net, queue + ".job", data),
                                   ["copies=%d" % copies])
        report = self.cups.wait_job_done(job, timeout=90)
        self.assertEqual(report["state"], "completed", (report, self.cups.error_log()[-3000:]))
        got = p.wait_sink_jobs(before + 1)[-1]
        self.assertEqual(got["bytes"], len(data) * copies)
        return report, self.cups.page_totals(job)

    def test_a_counting_printer_is_billed_the_pages_its_counter_grew_by(self):
        p = self.net.printers[0]
        pages, copies = 6, 2
        count_before = p.page_count()[0]
        report, totals = self.print_through_cups(0, "counted", pages_of(pages), copies)
        # The job ended only once the printer had printed every page: its
        # counter had stopped and it said idle again.
        count_after, status = p.page_count()
        self.assertEqual(count_after - count_before, pages * copies)
        self.assertEqual(status, 3, "the printer is idle when the job has ended")
        self.assertEqual(report["impressions"], pages * copies, report)
        self.assertEqual(totals, [pages * copies], self.cups.error_log()[-3000:])
        self.assertNotIn(WAITING, self.cups.printer("counted", ["printer-state-reasons"]).get(
            "printer-state-reasons", []))

    def test_a_printer_without_the_counter_is_billed_one_page_per_copy(self):
        report, totals = self.print_through_cups(1, "uncounted", pages_of(5), 3)
        self.assertEqual(report["impressions"], 3, report)
        self.assertEqual(totals, [3], self.cups.error_log()[-3000:])

    def test_a_counting_printer_whose_counter_did_not_grow_is_billed_one_page_per_copy(self):
        p = self.net.printers[0]
        count_before = p.page_count()[0]
        report, totals = self.print_through_cups(0, "blank", b"no form feed, no page\r\n", 2)
        self.assertEqual(p.page_count()[0], count_before)
        self.assertEqual(report["impressions"], 2, report)
        self.assertEqual(totals, [2], self.cups.error_log()[-3000:])

    def test_a_printer_idle_when_the_job_is_sent_that_starts_a_moment_later_is_billed_its_pages(self):
        p = self.net.printers[4]
        count_before = p.page_count()[0]
        report, totals = self.print_through_cups(4, "late", pages_of(3), 1)
        self.assertEqual(p.page_count()[0] - count_before, 3)
        self.assertEqual(report["impressions"], 3, report)
        self.assertEqual(totals, [3], self.cups.error_log()[-3000:])

    def test_a_printer_stuck_in_warm_up_ends_the_job_after_the_still_limit(self):
        backend = self.run_backend(5, pages_of(1), "60")
        text = backend.text()
        self.assertEqual(self.net.printers[5].page_count(), (90, 5), "still warming up")
        self.assertIn(WAITING, text)
        self.assertEqual([line for line in text if line.startswith("PAGE:")], ["PAGE: total 1"], text)
        # 10 s without a page, not the 60 s finish limit.
        self.assertLess(backend.took, 20, text)

    def test_a_one_page_job_ends_within_half_a_second_of_its_page(self):
        p = self.net.printers[0]
        late = []
        for _ in range(3):
            wait_for(lambda: p.page_count()[1] == 3, 30, "the printer to be idle")
            count_before = p.page_count()[0]
            backend = self.run_backend(0, pages_of(1), "60")
            counted = [t for t, count in p.pages_counted() if count == count_before + 1]
            self.assertEqual(len(counted), 1, p.pages_counted())
            billed = [t for t, line in backend.lines if line == "PAGE: total 1"]
            self.assertEqual(len(billed), 1, backend.text())
            late.append(billed[0] - counted[0])
        late.sort()
        self.assertLess(late[1], 0.5, "seconds from the page to the job's end: %s" % late)
        self.assertGreater(late[0], 0, late)

    def test_an_answer_about_another_counter_is_no_count(self):
        p = self.net.printers[3]
        count_before = p.page_count()[0]
        report, totals = self.print_through_cups(3, "misnamed", pages_of(4), 1)
        self.assertEqual(report["impressions"], 1, report)
        self.assertEqual(totals, [1], self.cups.error_log()[-3000:])
        wait_for(lambda: p.page_count()[0] == count_before + 4, 30, "the printer to print the job")

    def run_backend(self, index, data, finish_timeout):
        """The backend alone on printer `index` with a print file and
        VQIP_FINISH_TIMEOUT; returns it once it has ended, with status 0."""
        p = self.net.printers[index]
        path = write_job_file(self.net, "direct-%s.job" % finish_timeout, data)
        backend = Backend(self.net, p.uri, ["1", "ann", "pages", "1", "", path],
                          env={"VQIP_FINISH_TIMEOUT": finish_timeout})
        self.assertEqual(backend.finish(timeout=90), 0, backend.text())
        return backend

    def test_a_finish_timeout_of_zero_does_not_wait_for_the_printer(self):
        p = self.net.printers[2]
        pages = 8  # 3.2 s of printing after the bytes have arrived
        wait_for(lambda: p.page_count()[1] == 3, 30, "the printer to be idle")
        count_before = p.page_count()[0]
        backend = self.run_backend(2, pages_of(pages), "0")
        count_at_end, status_at_end = p.page_count()
        text = backend.text()
        self.assertNotIn(WAITING, text)
        self.assertLess(count_at_end - count_before, pages, "the job ended before the printer had finished")
        self.assertEqual(status_at_end, 4, "still printing")
        billed = [line for line in text if line.startswith("PAGE:")]
        # Billed what the counter showed at the end: no more than it grew by then.
        grown = count_at_end - count_before
        # No growth yet bills the one copy.
        self.assertEqual(billed, ["PAGE: total %d" % (grown or 1)], text)

        # The same job with the default limit waits, says so, and bills all of it.
        wait_for(lambda: p.page_count()[1] == 3, 30, "the printer to be idle")
        count_before = p.page_count()[0]
        started = time.monotonic()
        backend = self.run_backend(2, pages_of(pages), "60")
        self.assertGreaterEqual(time.monotonic() - started, pages * PAGE_MS / 1000.0 * 0.8)
        text = backend.text()
        self.assertIn(WAITING, text)
        self.assertIn("STATE: -cups-waiting-for-job-completed", text)
        self.assertEqual(p.page_count()[0] - count_before, pages)
        self.assertEqual([line for line in text if line.startswith("PAGE:")], ["PAGE: total %d" % pages], text)


if __name__ == "__main__":
    unittest.main()
