// The part every lessonsim page shares: the channel to the client's "bridge", the messages the
// page sends it, the script functions the client calls, and the reports to lessonsim.
(function () {
    'use strict';
    var S = window.SIM || {};
    var bridge = null;
    var transport = null;
    var queue = [];

    function report(kind, text) {
        try {
            var x = new XMLHttpRequest();
            x.open('POST', '/pages/record', true);
            x.setRequestHeader('Content-Type', 'application/json');
            x.send(JSON.stringify({page: S.page || '', kind: kind, text: String(text), url: location.href}));
        } catch (e) {
            // Reports are for tests; the page works without them.
        }
    }

    function flush() {
        while (bridge && queue.length) {
            var text = queue.shift();
            bridge.onMsg(text);
            report('sent', text);
        }
    }

    // The client registers its channel after the page has loaded, and again after every load;
    // the page looks for it until it is there.
    function attach() {
        if (!(window.qt && qt.webChannelTransport) || typeof QWebChannel === 'undefined')
            return;
        if (qt.webChannelTransport === transport)
            return;
        transport = qt.webChannelTransport;
        new QWebChannel(transport, function (channel) {
            bridge = channel.objects.bridge || null;
            if (bridge) {
                report('ready', '');
                setStatus('已连接');
                flush();
            }
        });
    }

    function quote(value) {
        return typeof value === 'string' ? "'" + value + "'" : String(value);
    }

    function setStatus(text) {
        var el = document.getElementById('sim-status');
        if (el)
            el.textContent = text;
    }

    window.vantrelSim = {
        page: S.page,
        send: function (type, data) {
            var message = {type: type};
            if (data !== undefined)
                message.data = data;
            this.sendText(JSON.stringify(message));
        },
        sendText: function (text) {
            queue.push(text);
            flush();
        },
        connected: function () {
            return !!bridge;
        },
        click: function (id) {
            var el = document.getElementById(id);
            if (!el)
                return false;
            el.click();
            return true;
        },
        report: report,
        el: function (tag, attrs, text) {
            var e = document.createElement(tag);
            for (var k in attrs || {})
                e.setAttribute(k, attrs[k]);
            if (text !== undefined)
                e.textContent = text;
            return e;
        },
        button: function (id, text, onClick) {
            var b = this.el('button', {id: id, 'class': 'btn'}, text);
            b.addEventListener('click', onClick);
            return b;
        }
    };

    // Script functions the client calls.
    window.viewInteractMsg = function (message) {
        report('call', 'viewInteractMsg(' + quote(message) + ')');
        if (message === 'REFRESH' && window.onSimRefresh)
            window.onSimRefresh();
    };
    window.changeAnsterStatus = function (status) {
        report('call', 'changeAnsterStatus(' + quote(status) + ')');
        if (window.onSimAnswerStatus)
            window.onSimAnswerStatus(status);
    };
    window.recvMessage = function (message) {
        report('call', 'recvMessage(' + quote(message) + ')');
        if (window.onSimMessage)
            window.onSimMessage(message);
    };

    // Messages lessonsim queued for this page (the teacher's praise and red packets) are sent as
    // if the page's own buttons had been pressed.
    function poll() {
        if (!bridge || !S.page)
            return;
        try {
            var x = new XMLHttpRequest();
            x.open('GET', '/pages/pending?page=' + encodeURIComponent(S.page), true);
            x.onload = function () {
                var texts = [];
                try {
                    texts = JSON.parse(x.responseText);
                } catch (e) {
                    return;
                }
                texts.forEach(function (text) {
                    window.vantrelSim.sendText(text);
                });
            };
            x.send();
        } catch (e) {
            // lessonsim gone: nothing to send.
        }
    }

    setInterval(attach, 100);
    setInterval(poll, 500);
    attach();
})();
