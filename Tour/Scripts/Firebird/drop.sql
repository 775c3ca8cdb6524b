-- Removes the demonstration schema from Firebird, employees first.
DROP TABLE EMP

DROP TABLE DEPT
