// The display program's bridge of the main frame pages: the program calls
// these functions; the page answers with web messages ("MainFrame,<what>,...").
var deviceHead = null;
var deviceEvents = [];
function screenFrame() { return document.getElementById('screen'); }
function screenWindow() { return screenFrame().contentWindow; }
function screenDocument() { try { return screenFrame().contentDocument; } catch (e) { return null; } }
function childCall(name, args) {
  var w = screenWindow();
  if (w && typeof w[name] === 'function') return w[name].apply(w, args);
  return true;
}
function InitAllDevice(head) {
  deviceHead = head;
  return true;
}
function ProcessAllDeviceEvent(text) {
  var event;
  try { event = JSON.parse(text); } catch (e) { return false; }
  deviceEvents.push(event);
  var w = screenWindow();
  if (w && typeof w.OnDeviceEvent === 'function') w.OnDeviceEvent(event);
  return true;
}
function RegisterCtrlWnd(text) { return true; }
// The device controls' events come as web messages holding the JSON text.
if (window.chrome && window.chrome.webview)
  window.chrome.webview.addEventListener('message', function (e) {
    if (typeof e.data === 'string') ProcessAllDeviceEvent(e.data);
  });
function post(text) { if (window.chrome && window.chrome.webview) window.chrome.webview.postMessage(text); }

// Pages of the child frame.
function upate_child_frame_src(src) {
  var f = screenFrame();
  f.removeAttribute('srcdoc');
  f.src = src;
  return true;
}
function show_child_frame_html(html) {
  screenFrame().srcdoc = html;
  return true;
}
function update_child_frame_from_lastChild(html) {
  var d = screenDocument();
  if (!d || !d.body) return false;
  var old = d.getElementById('DYNAMIC_INSERT_HTML');
  if (old) old.parentNode.removeChild(old);
  var holder = d.createElement('div');
  holder.id = 'DYNAMIC_INSERT_HTML';
  holder.innerHTML = html;
  d.body.appendChild(holder);
  return true;
}
function insert_div_to_child_frame_by_tag(tag, html) {
  var d = screenDocument();
  var at = d && d.getElementById(tag);
  if (!at) return false;
  at.insertAdjacentHTML('beforeend', html);
  return true;
}
function change_div_to_child_frame_by_tag(tag) {
  var d = screenDocument();
  var at = d && d.getElementById(tag);
  if (!at) return false;
  at.style.display = '';
  return true;
}
function delete_child_frame_from_divid(id) {
  var d = screenDocument();
  var at = d && d.getElementById(id);
  if (!at) return false;
  at.parentNode.removeChild(at);
  return true;
}
function OnDocumentComplete(url, text) { return childCall('OnDocumentComplete', [url, text]); }
function OnNavigateComplete(url, text) { return childCall('OnNavigateComplete', [url, text]); }
function OnBeforeNavigate(url, text) { return childCall('OnBeforeNavigate', [url, text]); }
function OnNavigateError(url, text) { return childCall('OnNavigateError', [url, text]); }
function OnMouseButtonUp(x, y) { return childCall('OnMouseButtonUp', [x, y]); }
function ddc_movie_is_playing() {
  var w = screenWindow();
  return w && typeof w.ddc_movie_is_playing === 'function' ? w.ddc_movie_is_playing() : 0;
}

// Keys and touches, of this page and of the child frame's pages.
function listen(d) {
  d.addEventListener('keydown', function (e) { post('MainFrame,OnKeyPress,0,' + e.keyCode); });
  d.addEventListener('mouseup', function (e) { post('MainFrame,OnMouseUp,' + e.clientX + ',' + e.clientY); });
}
listen(document);
