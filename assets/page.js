
// trovane page script: modal dialogs loaded from the server into #modal-container, a
// loading layer during navigation, and the scroll position kept across "Load More".
const SCROLL_KEY = "trovane-scroll-y";

function setLoading(active) {
  document.body.classList.toggle("page-loading", Boolean(active));
}

// The refreshes a change's result dialog may name in data-after-close: closing it in any
// way (its buttons, Escape, the backdrop) brings the page up to date as its main button does.
const AFTER_CLOSE = { refreshMain: () => refreshMain().catch(() => {}), afterDeleteRefresh: () => afterDeleteRefresh() };
let owedRefresh = null;

function refreshOwed() {
  const refresh = owedRefresh;
  owedRefresh = null;
  if (refresh) refresh();
}

function afterCloseOf(dialog) {
  const name = dialog ? dialog.getAttribute("data-after-close") : null;
  return name && Object.prototype.hasOwnProperty.call(AFTER_CLOSE, name) ? AFTER_CLOSE[name] : null;
}

// `from` is the dialog the request was made in, if any: its answer is dropped when that
// dialog was closed meanwhile (only the refresh a dropped result owes still happens).
// `button` is disabled and marked busy while the request runs.
async function loadModal(url, from, button) {
  setLoading(true);
  if (button) {
    button.disabled = true;
    button.setAttribute("aria-busy", "true");
  }
  const stillWanted = () => !from || (from.open && from.isConnected);
  try {
    const response = await fetch(url, { method: "GET" });
    const text = await response.text();
    if (!stillWanted()) {
      const late = new DOMParser().parseFromString(text, "text/html").querySelector("dialog");
      const refresh = response.ok ? afterCloseOf(late) : null;
      if (refresh) refresh();
      return;
    }
    if (!response.ok) throw new Error(text);
    mountModal(text);
  } catch (error) {
    if (stillWanted()) throw error;
  } finally {
    if (button && button.isConnected) {
      button.disabled = false;
      button.removeAttribute("aria-busy");
    }
    setLoading(false);
  }
}

function mountModal(html) {
  const container = document.getElementById("modal-container");
  if (!container) return;
  container.innerHTML = html;
  const dialog = container.querySelector("dialog");
  owedRefresh = afterCloseOf(dialog);
  if (!dialog) return;
  if (owedRefresh) dialog.addEventListener("close", () => setTimeout(refreshOwed));
  // A click on the backdrop closes the dialog: the dialog element itself is only hit
  // outside its content. A press that began inside (selecting text in a field and
  // letting go outside) does not count.
  const onBackdrop = (event) => {
    if (event.target !== dialog) return false;
    const box = dialog.getBoundingClientRect();
    return event.clientX < box.left || event.clientX > box.right || event.clientY < box.top || event.clientY > box.bottom;
  };
  let pressedOnBackdrop = false;
  dialog.addEventListener("pointerdown", (event) => (pressedOnBackdrop = onBackdrop(event)));
  dialog.addEventListener("click", (event) => {
    if (pressedOnBackdrop && onBackdrop(event)) closeModal();
  });
  if (!dialog.open) dialog.showModal();
  requestAnimationFrame(() => {
    const field = dialog.querySelector('input:not([type="hidden"]), textarea, select');
    if (field) field.focus();
  });
}

function closeModal() {
  const container = document.getElementById("modal-container");
  if (!container) return;
  const dialog = container.querySelector("dialog");
  if (dialog && dialog.open) dialog.close();
  container.innerHTML = "";
  // A main button that refreshes right after this settles what was owed; any other way
  // out pays it once the click is over.
  if (owedRefresh) setTimeout(refreshOwed);
}

// The failure dialog is always Chinese; the message goes in as text, never as markup.
function showError(error) {
  mountModal('<dialog><article><h3>错误</h3><p></p><button type="button" onclick="closeModal()">关闭</button></article></dialog>');
  const paragraph = document.querySelector("#modal-container dialog p");
  if (paragraph) paragraph.textContent = error && error.message ? error.message : String(error);
}

async function refreshMain() {
  owedRefresh = null;
  setLoading(true);
  try {
    const response = await fetch(window.location.href, { headers: { "X-Trovane-Partial": "main" } });
    const text = await response.text();
    if (!response.ok) throw new Error(text);
    const next = new DOMParser().parseFromString(text, "text/html").querySelector("main");
    const current = document.querySelector("main");
    if (next && current) current.replaceWith(next);
  } finally {
    setLoading(false);
  }
}

function afterDeleteRefresh() {
  owedRefresh = null;
  if (window.location.pathname.startsWith("/sessions/")) {
    goUrl("/" + window.location.search);
  } else {
    refreshMain().catch(() => {});
  }
}

function goUrl(url) {
  setLoading(true);
  window.location.href = url;
}

function setLanguage(lang) {
  const url = new URL(window.location.href);
  url.searchParams.set("lang", lang);
  setLoading(true);
  window.location.href = url.toString();
}

function goWorkspace(path) {
  if (!path) return;
  const url = new URL(window.location.href);
  url.searchParams.set("workspace", path);
  url.searchParams.delete("visible");
  goUrl(url.toString());
}

function submitWithLoading(form) {
  if (!form) return;
  setLoading(true);
  form.submit();
}

document.addEventListener("DOMContentLoaded", () => {
  const saved = sessionStorage.getItem(SCROLL_KEY);
  if (saved === null) return;
  sessionStorage.removeItem(SCROLL_KEY);
  const y = Number(saved);
  if (saved.trim() !== "" && Number.isFinite(y)) requestAnimationFrame(() => window.scrollTo(0, y));
});

document.addEventListener("click", (event) => {
  const target = event.target instanceof Element ? event.target : null;
  if (!target) return;

  if (target.closest("[data-preserve-scroll]")) {
    sessionStorage.setItem(SCROLL_KEY, String(window.scrollY));
    setLoading(true);
  }

  const trigger = target.closest("[data-modal]");
  if (trigger) {
    event.preventDefault();
    if (trigger.disabled) return;
    const from = trigger.closest("dialog");
    loadModal(trigger.getAttribute("data-modal"), from, from ? trigger : null).catch(showError);
    return;
  }

  const link = target.closest("a[href]");
  if (!link) return;
  const href = link.getAttribute("href") || "";
  if (link.hasAttribute("target")) return;
  if (event.metaKey || event.ctrlKey || event.shiftKey || event.altKey) return;
  if (href === "" || href.startsWith("#") || href.toLowerCase().startsWith("javascript:")) return;
  if (new URL(href, window.location.href).origin !== window.location.origin) return;
  setLoading(true);
});

document.addEventListener("submit", (event) => {
  const form = event.target;
  if (!(form instanceof HTMLFormElement) || !form.hasAttribute("data-modal-form")) return;
  event.preventDefault();
  // One request at a time per form: a second click or Enter while it runs does nothing.
  if (form.getAttribute("aria-busy") === "true") return;
  form.setAttribute("aria-busy", "true");
  const button = event.submitter || form.querySelector('[type="submit"]');
  const query = new URLSearchParams(new FormData(form)).toString();
  const action = form.getAttribute("action") || window.location.pathname;
  loadModal(action + "?" + query, form.closest("dialog"), button)
    .catch(showError)
    .finally(() => form.removeAttribute("aria-busy"));
});

document.addEventListener("submit", (event) => {
  const form = event.target;
  if (!(form instanceof HTMLFormElement) || form.hasAttribute("data-modal-form")) return;
  setLoading(true);
});
