"""Scripts of the Vornel notes module: the explanatory notes to the TN VED.

The module imports this package when it starts its scripts and calls
``vorntnved.vorn.show_html(code)`` to show the notes for a commodity code.
The scripts reach the module through ``vorn_tnved``, which the module
publishes: ``vorn_caption()`` gives the page title, ``vorn_db3()`` the path
of the notes database. Only the standard library is used.
"""

__all__ = ["vorn"]
