"""Debian's chromium, headless, driven by selenium through /usr/bin/chromedriver:
the one browser setup of the service's browser tests."""


def navegador(perfil, console=False):
    """A headless Chromium with its own profile directory `perfil`; with
    `console`, the page's console messages can be read from the driver's log."""
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    opcoes = webdriver.ChromeOptions()
    opcoes.binary_location = "/usr/bin/chromium"
    for a in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-background-networking",
              "--disable-component-update", "--disable-sync", "--no-first-run", "--disable-dev-shm-usage",
              "--user-data-dir=" + perfil):
        opcoes.add_argument(a)
    if console:
        opcoes.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=opcoes)
